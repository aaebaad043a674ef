// speaker check and a broken file given to another subcommand, run as the
// user runs them. Check reports on standard error, as compilers do.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/speaker_runner.hpp"
#include "tests/tunefile/fixture.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Tunes;
using tunefile::TempFile;

// Runs speaker in a scratch directory that no test here looks into afterwards; what the tests
// compare is the exit status and the two captured streams. The arguments are shell text, so "- <
// file" redirects standard input.
Outcome Speaker(const std::string& args) { return cli_test::Speaker(args, cli_test::Scratch()); }

TEST(Check, TheBuiltInFilesAreClean) {
    const Outcome r = Speaker("check " + Tunes + "trio.tune " + Tunes + "solo.tune " + Tunes + "duet.tune");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Check, ReportsEveryFileAndFailsOnAnyError) {
    const std::string bad = TempFile("bad.tune", "tick 324\n1: CC uE\nrepeat 2\n  2: C\n");
    const std::string warned = TempFile("warned.tune", "1: Cb\n");
    const Outcome r = Speaker("check " + bad + " " + warned + " " + Tunes + "solo.tune");
    EXPECT_EQ(r.status, 1);
    // This is the whole of standard error: messages come in the order of the arguments, solo.tune
    // adds nothing, and no summary line follows. Each caret stands under its column, so column 8
    // has seven spaces before it.
    EXPECT_EQ(r.err, bad + ":2:8: error: E of octave 5 (pitch 65) is too high: D of octave 5 (pitch 63) is the "
                           "highest note; the note is left out\n"
                           "1: CC uE\n"
                           "       ^\n" +
                         bad + ":3:1: error: this repeat block has no 'end'; it runs to the end of the file\n"
                               "repeat 2\n"
                               "^\n" +
                         warned + ":1:4: warning: 'Cb' is read as a rest, not as the B below\n"
                                  "1: Cb\n"
                                  "   ^\n");
    EXPECT_EQ(r.out, "");
    // Warnings alone pass.
    EXPECT_EQ(Speaker("check " + warned).status, 0);
}

TEST(Check, ReadsStandardInput) {
    const std::string file = TempFile("in.tune", "1: C\n2: x\n");
    // With no path to name, messages use <stdin>, but they still quote the source line.
    const Outcome r = Speaker("check - < " + file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "<stdin>:2:4: error: 'x' is not part of the notation; skipped\n2: x\n   ^\n");
}

TEST(Check, MissingAndEmptyFiles) {
    const std::string empty = TempFile("empty.tune", "");
    // Neither file has a line to quote, so both messages stand at 1:1 without source text or
    // caret. The empty file comes first and does not keep the second from being tried.
    const Outcome r = Speaker("check " + empty + " /no/such.tune");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, empty + ":1:1: error: the file is empty\n/no/such.tune:1:1: error: cannot open the file: No such "
                             "file or directory\n");
}

TEST(Check, TakesBuiltInTunesLikeEveryOtherSubcommand) {
    const std::string bad = TempFile("bad.tune", "1: C/0\n");
    // Bare names, with no folder or extension, mean the built-in tunes.
    EXPECT_EQ(Speaker("check solo trio duet").status, 0);
    const Outcome r = Speaker("check solo " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The column is that of the slash, the 5th character, not of the C before it. The built-in
    // tune ahead of it stays silent.
    EXPECT_EQ(r.err, bad + ":1:5: error: '/0' divides by zero; the duration stays as it was\n1: C/0\n    ^\n");
}

TEST(Check, OtherSubcommandsReportBeforeDoingAnything) {
    const std::string bad = TempFile("broken.tune", "1: C/0\n");
    const Outcome r = Speaker("score " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Unlike check, score closes with a count of the errors, and standard output stays empty
    // because nothing is scored.
    EXPECT_EQ(r.err, bad + ":1:5: error: '/0' divides by zero; the duration stays as it was\n1: C/0\n    ^\n"
                           "speaker: " + bad + ": 1 error\n");
    // A file with warnings only is used, and its score equals the built-in one.
    EXPECT_EQ(Speaker("score " + Tunes + "duet.tune").out, Speaker("score duet").out);
    // Standard input gives the tune no name, so the match must come from the notation alone.
    EXPECT_EQ(Speaker("score - < " + Tunes + "trio.tune").out, Speaker("score trio").out);
}

}  // namespace

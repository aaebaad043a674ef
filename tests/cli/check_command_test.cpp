// speaker check and a broken file given to another subcommand, run as the
// user runs them. Check reports on standard error, as compilers do.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/cli/speaker_runner.hpp"
#include "tests/tunefile/fixture.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Tunes;
using tunefile::TempFile;

// Runs speaker on tunes written to temporary files and on the shipped ones, and compares its exit
// status, standard output and standard error with exact text. Most tests build their input with
// TempFile, whose path then becomes the prefix of the expected reports, and go through this
// one-argument wrapper, which asks Scratch for the working directory. Tests whose steps share
// files by bare name call cli_test::Speaker with one directory they keep. Errors make the status
// 1, while warnings alone leave it 0.
Outcome Speaker(const std::string& args) { return cli_test::Speaker(args, cli_test::Scratch()); }

TEST(Check, TheBuiltInFilesAreClean) {
    const Outcome r = Speaker("check " + Tunes + "trio.tune " + Tunes + "solo.tune " + Tunes + "duet.tune");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "speaker: " + Tunes + "trio.tune: no problems\nspeaker: " + Tunes +
                         "solo.tune: no problems\nspeaker: " + Tunes + "duet.tune: no problems\n");
}

// One file with errors is enough for status 1, though the two after it have none, and they are
// still read and reported in the order given. Columns count from 1: in "1: CC uE" the E is the 8th
// character, so the report says 2:8 and seven spaces stand before the caret. The whole of standard
// error is compared, so an extra or missing line fails the test.
TEST(Check, ReportsEveryFileAndFailsOnAnyError) {
    const std::string bad = TempFile("bad.tune", "tick 324\n1: CC uE\nrepeat 2\n  2: C\n");
    const std::string warned = TempFile("warned.tune", "1: Cb\n");
    const Outcome r = Speaker("check " + bad + " " + warned + " " + Tunes + "solo.tune");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad + ":2:8: error: E of octave 5 (pitch 65) is too high: D of octave 5 (pitch 63) is the "
                           "highest note; the note is left out (each note takes the octave nearest the voice's note before it; "
                           "'d' before it steps an octave down)\n"
                           "1: CC uE\n"
                           "       ^\n" +
                         bad + ":3:1: error: this repeat block has no 'end'; it runs to the end of the file\n"
                               "repeat 2\n"
                               "^\n" +
                         "speaker: " + bad + ": 2 errors\n" +
                         warned + ":1:4: warning: 'Cb' is read as a rest, not as the B below\n"
                                  "1: Cb\n"
                                  "   ^\n"
                                  "speaker: " + warned + ": 1 warning\n"
                                  "speaker: " + Tunes + "solo.tune: no problems\n");
    EXPECT_EQ(r.out, "");
    // Warnings alone pass.
    EXPECT_EQ(Speaker("check " + warned).status, 0);
}

// The redirection is part of the argument string, so the shell opens the file and speaker sees
// only "-". That is why the reports name <stdin> and not the temporary path.
TEST(Check, ReadsStandardInput) {
    const std::string file = TempFile("in.tune", "1: C\n2: x\n");
    const Outcome r = Speaker("check - < " + file);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "<stdin>:2:4: error: 'x' is not part of the notation; skipped\n2: x\n   ^\n"
                     "speaker: <stdin>: 1 error\n");
}

// A missing file is reported in the same form as an empty one, at 1:1, but neither has a source
// line to quote, so no caret follows. The empty file's error does not keep the next name from
// being tried.
TEST(Check, MissingAndEmptyFiles) {
    const std::string empty = TempFile("empty.tune", "");
    const Outcome r = Speaker("check " + empty + " /no/such.tune");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, empty + ":1:1: error: the file is empty\nspeaker: " + empty +
                         ": 1 error\n/no/such.tune:1:1: error: cannot open the file: No such file or directory\n"
                         "speaker: /no/such.tune: 1 error\n");
}

TEST(Check, ANameThatIsNoTuneIsSaidAsEveryCommandSaysIt) {
    // Neither built in nor a file, nor written as a path: a mistyped name,
    // refused before any tune is read.
    const Outcome r = Speaker("check solo nosuch");
    // solo is valid and comes first, yet the text expected below has no "no problems" line for it:
    // one unknown name stops the whole command.
    EXPECT_EQ(r.status, 1);
    const std::string unknown =
        "speaker: unknown tune 'nosuch' (built-in tunes: trio, solo, duet; or a .tune file, or - for standard input)\n";
    EXPECT_EQ(r.err, unknown);
    EXPECT_EQ(Speaker("info nosuch").err, unknown);
    // A file of that name is read.
    const std::filesystem::path dir = cli_test::Scratch();
    // The bare name is found because the command runs in this same directory, so the file and the
    // run must share dir.
    cli_test::Write(dir / "nosuch", "1: C\n");
    const Outcome file = cli_test::Speaker("check nosuch", dir);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.err, "speaker: nosuch: no problems\n");
}

TEST(Check, SoundFilesAndPicturesAreNamedForWhatTheyAre) {
    // Real files, as speaker writes them.
    const std::filesystem::path dir = cli_test::Scratch();
    const std::pair<const char*, const char*> files[] = {
        {"a.wav", "a WAV sound file"},  {"a.flac", "a FLAC sound file"}, {"a.ogg", "an Ogg sound file"},
        {"a.opus", "an Ogg sound file"}, {"a.aiff", "an AIFF sound file"}, {"a.mp3", "an MP3 sound file"},
    };
    // Each file is rendered and then checked under the same name. The render is an ASSERT because
    // without its file the check would report something else; a tenth of a second of sound keeps
    // the loop quick.
    for (const auto& [name, what] : files) {
        ASSERT_EQ(cli_test::Speaker("render trio -q --end-time 0.1 -o " + std::string(name), dir).status, 0) << name;
        const Outcome r = cli_test::Speaker("check " + std::string(name), dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string(name) + ":1:1: error: this is " + what + ", not a tune\nspeaker: " + name +
                             ": 1 error\n");
    }
    // Both exports must come before the checks below, which read a.mid and a.png back from dir.
    // The MIDI message alone adds a way forward, since speaker import can turn such a file into a
    // tune.
    ASSERT_EQ(cli_test::Speaker("export trio -q -o a.mid", dir).status, 0);
    ASSERT_EQ(cli_test::Speaker("export trio -q -o a.png", dir).status, 0);
    EXPECT_EQ(cli_test::Speaker("check a.mid", dir).err,
              "a.mid:1:1: error: this is a MIDI file, not a tune: speaker import makes a tune of it\n"
              "speaker: a.mid: 1 error\n");
    // Every command that reads a tune says the same.
    EXPECT_EQ(cli_test::Speaker("render a.wav -o b.wav", dir).err,
              "a.wav:1:1: error: this is a WAV sound file, not a tune\nspeaker: a.wav: 1 error\n");
    EXPECT_EQ(cli_test::Speaker("info a.png", dir).err,
              "a.png:1:1: error: this is a PNG picture, not a tune\nspeaker: a.png: 1 error\n");
}

TEST(Check, TakesBuiltInTunesLikeEveryOtherSubcommand) {
    const std::string bad = TempFile("bad.tune", "1: C/0\n");
    EXPECT_EQ(Speaker("check solo trio duet").status, 0);
    const Outcome r = Speaker("check solo " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "speaker: solo: no problems\n" + bad +
                         ":1:5: error: '/0' divides by zero; the duration stays as it was\n1: C/0\n    ^\n"
                         "speaker: " + bad + ": 1 error\n");
}

// Each /9 divides the length already reached, so from a tick of 100 the notes last 100/9, 100/81
// and 100/729 ticks. The last is about 0.14 and truncates to 0, which plays as 65536, one full
// turn of a 16-bit count. Only that E, at column 12, is warned about.
TEST(Check, SaysHowLongANoteReallyLastsWhereTheEngineTruncatesOrWraps) {
    const std::string pulse = TempFile("zero.tune", "engine pulse\ntick 100\n1: /9C/9D/9E\n");
    const std::string said = pulse + ":3:12: warning: this note's length, 100/729 ticks, truncates to 0 ticks: "
                                     "PulseSynth plays it as 65536 ticks, 91.0 s\n1: /9C/9D/9E\n           ^\n";
    Outcome r = Speaker("check " + pulse);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, said + "speaker: " + pulse + ": 1 warning\n");
    // Every command that reads the file says it: info, render (not under -q).
    r = Speaker("info " + pulse);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, said);
    EXPECT_NE(r.out.find("length       91.0 s"), std::string::npos) << r.out;
    // With -q the warning is gone from standard error too. The sound goes to standard output and
    // is thrown away by the shell, so only err matters here.
    EXPECT_EQ(Speaker("render -q --end-time 0.1 -o - " + pulse + " >/dev/null").err, "");
    // The star doubles the length: the first C's 40000 ticks fit in 16 bits, the second's 80000 do
    // not, and 80000 - 65536 = 14464 are played. The report therefore points at the second C,
    // column 6.
    const std::string wave = TempFile("wrap.tune", "engine wave\ntick 40000\n1: C*C\n");
    EXPECT_EQ(Speaker("check " + wave).err,
              wave + ":3:6: warning: the tick length wraps at this note in WaveSynth's 16-bit arithmetic: 80000 ticks "
                     "play as 14464, 22.3 s\n1: C*C\n     ^\nspeaker: " + wave + ": 1 warning\n");
}

TEST(Check, ToldInTheOrderOfTheFile) {
    const std::string file = TempFile("order.tune", "1: CC\n2: C\n3: cdec\ntick 100\ntick 120\n");
    const Outcome r = Speaker("check " + file);
    EXPECT_EQ(r.status, 1);
    // The line of each report, as it begins its own line.
    std::vector<std::string> lines;
    std::istringstream said(r.err);
    // Only rows that begin with the file's path are reports; quoted source, carets and the closing
    // "speaker:" row are passed over. The slice runs from after the path's colon to the next
    // colon, so "<path>:3:4: error" gives "3". The five rows agree with the 3 errors and 2
    // warnings counted at the end.
    for (std::string row; std::getline(said, row);)
        if (row.starts_with(file + ":")) lines.push_back(row.substr(file.size() + 1, row.find(':', file.size() + 1) - file.size() - 1));
    EXPECT_EQ(lines, (std::vector<std::string>{"2", "3", "3", "3", "5"})) << r.err;
    EXPECT_NE(r.err.find("3:4: error: 'c' is not part of the notation; skipped: notes are capital A-G, and a small 'd' "
                         "lowers the octave\n"),
              std::string::npos);
    EXPECT_TRUE(r.err.ends_with("speaker: " + file + ": 3 errors, 2 warnings\n")) << r.err;
}

// An error in the tune stops score before it prints any of the score, so standard output must stay
// empty, not hold a partial result.
TEST(Check, OtherSubcommandsReportBeforeDoingAnything) {
    const std::string bad = TempFile("broken.tune", "1: C/0\n");
    const Outcome r = Speaker("score " + bad);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, bad + ":1:5: error: '/0' divides by zero; the duration stays as it was\n1: C/0\n    ^\n"
                           "speaker: " + bad + ": 1 error\n");
    // A file with warnings only is used, and its score equals the built-in one.
    EXPECT_EQ(Speaker("score " + Tunes + "duet.tune").out, Speaker("score duet").out);
    // The same tune must give the same score whether it comes by standard input or by its built-in
    // name.
    EXPECT_EQ(Speaker("score - < " + Tunes + "trio.tune").out, Speaker("score trio").out);
}

}  // namespace

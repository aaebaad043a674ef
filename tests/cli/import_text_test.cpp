// speaker import of ringtones and BASIC PLAY strings, as a user meets it:
// the tune comes back through score and info with its pitches and times,
// problems are FILE:LINE:COLUMN with the row and a caret, a file of another
// kind is one line, and nothing is written on an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/score_notes.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Onset;
using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Speaker;
using cli_test::Write;


TEST(ImportText, ARingtoneComesBackWithItsPitchesAndTimes) {
    const auto dir = Scratch();
    // The settings d=8 and o=5 fill in what a note leaves out: e and g are eighths in octave 5,
    // while 4c, 2c6 and 4a4. give their own length or octave. The dot on the last note lengthens
    // nothing that is compared below, since only onsets are.
    Write(dir / "tune.rtttl", "Tune:d=8,o=5,b=120:4c,e,g,p,2c6,4a4.\n");
    const Outcome r = Speaker("import tune.rtttl -o tune.tune", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Outcome notes = Speaker("score --notes tune.tune", dir);
    ASSERT_EQ(notes.status, 0) << notes.err;
    // By hand: a quarter note at 120 a minute is 0.5 s, d=8 an eighth. The
    // speaker sounds c5 (MIDI 72) nearest as C of octave 3.
    const std::vector<Onset> want = {{0, "C3"}, {0.5, "E3"}, {0.75, "G3"}, {1.25, "C4"}, {2.25, "A2"}};
    // The pause has no entry of its own. It shows in the gap: g starts at 0.75 and lasts 0.25 s,
    // the pause another 0.25 s, so c6 starts at 1.25 and, a half note of 1 s, puts a4 at 2.25.
    const std::vector<Onset> got = cli_test::Voice1Onsets(notes.out);
    // The sizes must match before the loop, which indexes `got` by the length of `want`.
    ASSERT_EQ(got.size(), want.size()) << notes.out;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << notes.out;
        // The tolerance is one percent of the onset plus 2 ms: 2 ms for the first note, 24.5 ms
        // for the one at 2.25 s. It leaves room for times rounded to the score's ticks and to the
        // printed digits.
        EXPECT_NEAR(got[i].seconds, want[i].seconds, 0.01 * want[i].seconds + 0.002) << notes.out;
    }
    const Outcome info = Speaker("info tune.tune", dir);
    EXPECT_NE(info.out.find("voice 1      5 notes, lowest A2, highest C4"), std::string::npos) << info.out;
}

TEST(ImportText, ThreeVoicesOfPlayStatementsComeBackAsThreeVoices) {
    const auto dir = Scratch();
    Write(dir / "round.bas",
          "10 REM three voices\n20 PLAY \"T150 O3 L4 CDEC\", \"O2 L2 CG\", \"O1 L1 C\"\n30 PLAY \"MLEFG2\",\"\",\"\"\n");
    const Outcome r = Speaker("import round.bas -o round.tune", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome check = Speaker("check round.tune", dir);
    EXPECT_EQ(check.status, 0) << check.err;
    // The verdict of check goes to standard error even when the status is 0.
    EXPECT_EQ(check.err, "speaker: round.tune: no problems\n");
    const Outcome info = Speaker("info round.tune", dir);
    EXPECT_NE(info.out.find("voices used  1, 2, 3"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("voice 3      1 note, lowest C0, highest C0"), std::string::npos) << info.out;
    // Middle C (O3) sounds as C of octave 2; --concert names it C of octave 4.
    EXPECT_NE(info.out.find("voice 1      7 notes, lowest C2, highest G2"), std::string::npos) << info.out;
    // The same program is imported again under another name. The option moves the names up two
    // octaves, C2 to C4 and G2 to G4, and the count of notes stays at 7.
    ASSERT_EQ(Speaker("import round.bas --concert -o concert.tune", dir).status, 0);
    EXPECT_NE(Speaker("info concert.tune", dir).out.find("voice 1      7 notes, lowest C4, highest G4"), std::string::npos);
}

struct Pick {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters and digits only.
    const char* name;
    const char* file;
    // Written to `file` just as it stands; many rows have no newline at the end, so the last line
    // must be read without one.
    const char* text;
    const char* args;  // after "import"
};

// GoogleTest finds this by the argument's type and shows the command's arguments in its messages;
// without it a struct is printed as raw bytes.
void PrintTo(const Pick& p, std::ostream* os) { *os << p.args; }

class ImportTextFormat : public testing::TestWithParam<Pick> {};

TEST_P(ImportTextFormat, IsTakenFromTheNameTheContentsOrFormat) {
    const auto dir = Scratch();
    Write(dir / GetParam().file, GetParam().text);
    const Outcome r = Speaker(std::string("import ") + GetParam().args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // With no -o the tune comes on standard output. The newline in the pattern asks for voice 1's
    // label at the start of a line, with at least one line before it.
    EXPECT_NE(r.out.find("\n1: "), std::string::npos) << r.out;
}

// The file named just "a" has no extension, and standard input has no name, so those rows rest on
// the contents or on --format. In the last row tune 1 holds only a rest, so the notes can come
// only from the tune that --tune 2 picks.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ImportTextFormat,
    testing::Values(Pick{"Rtttl", "a.rtttl", "a:d=4:c,d", "a.rtttl"}, Pick{"RingtoneInTxt", "a.txt", "a:d=4:c,d", "a.txt"},
                    Pick{"RingtoneOnStandardInput", "a", "a:d=4:c,d", "- < a"},
                    Pick{"Program", "a.bas", "10 PLAY \"CDE\"", "a.bas"},
                    Pick{"ProgramInTxt", "a.txt", "10 PLAY \"CDE\"", "a.txt"},
                    Pick{"ProgramOnStandardInput", "a", "10 PLAY \"CDE\"", "- < a"},
                    Pick{"StringWithFormat", "a.txt", "T140 O3 CDE", "a.txt --format play"},
                    Pick{"StringOnStandardInput", "a", "T140 O3 CDE", "--format play - < a"},
                    Pick{"UpperCaseName", "A.RTTTL", "a:d=4:c,d", "A.RTTTL"},
                    Pick{"Abc", "a.abc", "X:1\nK:C\nCDE", "a.abc"},
                    Pick{"AbcInTxt", "a.txt", "%abc\nX:1\nT:t\nK:C\nCDE", "a.txt"},
                    Pick{"AbcOnStandardInput", "a", "X:1\nK:C\nCDE", "- < a"},
                    Pick{"AbcWithFormat", "a.tune", "K:C\nCDE", "a.tune --format abc"},
                    Pick{"AbcSecondTune", "a.abc", "X:1\nK:C\nz\n\nX:2\nK:C\nCDE", "a.abc --tune 2 -q"}),
    [](const testing::TestParamInfo<Pick>& info) { return std::string(info.param.name); });

struct Refusal {
    const char* name;
    const char* file;
    const char* text;
    // Put after "-o out.tune" on the command line; empty when the contents alone cause the
    // refusal.
    const char* args;
    // The whole of standard error, compared exactly, so a change in wording, a caret's place or
    // the closing count of errors breaks the row.
    const char* err;
};

void PrintTo(const Refusal& p, std::ostream* os) { *os << p.file << " " << p.args; }

class ImportTextRefusal : public testing::TestWithParam<Refusal> {};

TEST_P(ImportTextRefusal, SaysWhyAndWritesNothing) {
    const auto dir = Scratch();
    Write(dir / GetParam().file, GetParam().text);
    // An output file is asked for in every row, which gives the check that it does not exist its
    // meaning.
    const Outcome r = Speaker(std::string("import ") + GetParam().file + " -o out.tune " + GetParam().args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tune"));
}

// Columns count from 1, blanks included: in "  c,8x," the x is the sixth character, hence 2:6 and
// a caret after five blanks. The "Errors" row shows that reading goes on past the first error, and
// "Variable" that a warning is not counted in the closing line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImportTextRefusal,
    testing::Values(
        Refusal{"NotARingtone", "a.txt", "hello, world\n", "",
                "speaker: a.txt: not an RTTTL ringtone (NAME:d=4,o=6,b=63:NOTES, the settings optional); for one "
                "PLAY string, give --format play\n"},
        Refusal{"NoPlay", "a.bas", "10 PRINT \"HELLO\"\n", "", "speaker: a.bas: no PLAY statement to import\n"},
        Refusal{"NothingSounds", "a.rtttl", "a:d=4:p,p\n", "", "speaker: a.rtttl: no notes to import\n"},
        Refusal{"Binary", "a.bas", "\x01\x02PLAY \"C\"", "", "speaker: a.bas: not text, so not BASIC PLAY strings\n"},
        Refusal{"Tokenized", "a.bas", "\xff\x12\x34", "", "speaker: a.bas: a tokenized BASIC program, not text: save it from BASIC as text (SAVE \"NAME\",A)\n"},
        Refusal{"NotAbc", "a.abc", "CDE\n", "", "speaker: a.abc: not ABC (X:1, T:TITLE, M:4/4, L:1/8, K:G, then the notes)\n"},
        Refusal{"NoSuchTune", "a.abc", "X:1\nK:C\nC\n", "--tune 3", "speaker: a.abc: no tune X:3 in the file (it holds X:1)\n"},
        Refusal{"TuneIsAbcs", "a.rtttl", "a:d=4:c", "--tune 1", "speaker: --tune applies to ABC files only\n"},
        Refusal{"AbcErrors", "a.abc", "X:1\nK:C\nC D# E\n", "",
                "a.abc:3:4: error: '#' is not part of ABC music (notes A-G a-g, rests z, bar lines |, chords [CEG])\n"
                "C D# E\n"
                "   ^\n"
                "speaker: a.abc: 1 error\n"},
        Refusal{"GridIsMidis", "a.rtttl", "a:d=4:c", "--grid 1/4", "speaker: --grid applies to MIDI files only\n"},
        Refusal{"VoicesAreMidis", "a.bas", "PLAY \"C\"", "--voices 1", "speaker: --voices applies to MIDI files only\n"},
        Refusal{"UnknownFormat", "a.rtttl", "a:d=4:c", "--format mod",
                "speaker: --format: 'mod' is not a format: give midi, rtttl, play or abc\n"},
        Refusal{"Errors", "a.rtttl", "Tune:d=4,o=5,b=120:\n  c,8x,\n  d,3e\n", "",
                "a.rtttl:2:6: error: 'x' is not a note: a note is c, d, e, f, g, a, b (or h), or p for a pause\n"
                "  c,8x,\n"
                "     ^\n"
                "a.rtttl:3:5: error: a note's length is 1, 2, 4, 8, 16, 32 or 64 (a whole note divided by it), not 3\n"
                "  d,3e\n"
                "    ^\n"
                "speaker: a.rtttl: 2 errors\n"},
        Refusal{"Variable", "a.bas", "10 A$ = \"CDE\"\n20 PLAY A$\n", "",
                "a.bas:1:4: warning: statements other than PLAY are not run: each PLAY statement is taken once, in "
                "the order of the file, whatever loops or jumps there are\n"
                "10 A$ = \"CDE\"\n"
                "   ^\n"
                "a.bas:2:9: error: 'A$' is not a string in quotes: speaker import runs nothing of the program, so it "
                "takes PLAY's strings only as they are written\n"
                "20 PLAY A$\n"
                "        ^\n"
                "speaker: a.bas: 1 error\n"}),
    [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ImportText, WarningsGoBeforeTheTuneAndQuietKeepsThem) {
    const auto dir = Scratch();
    Write(dir / "loop.bas", "10 FOR I = 1 TO 4\n20 PLAY \"CDE\"\n30 NEXT I\n");
    const Outcome r = Speaker("import loop.bas", dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err,
              "loop.bas:1:4: warning: statements other than PLAY are not run: each PLAY statement is taken once, in "
              "the order of the file, whatever loops or jumps there are\n"
              "10 FOR I = 1 TO 4\n"
              "   ^\n");
    EXPECT_TRUE(r.out.starts_with("# loop.bas, imported by speaker import.\n")) << r.out;
    // Under -q standard error is expected to be empty, the warning included.
    EXPECT_EQ(Speaker("import loop.bas -q", dir).err, "");
}

// A PCjr program's volume, blanks inside its commands: the notes come back,
// the volume said once at its place.
TEST(ImportText, AVolumeInPlayIsSaidOnceAndTheNotesKept) {
    const auto dir = Scratch();
    // The blanks split E - (E flat), F # and M L, which must still be read as single commands. V12
    // is a second volume, but only V8, at column 10, gets a warning.
    Write(dir / "pcjr.bas", "10 PLAY \"V8 O3 L4 C D E - V12 F # M L G\"\n");
    const Outcome r = Speaker("import pcjr.bas -o pcjr.tune", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "pcjr.bas:1:10: warning: V (the volume) is left out, here and after: the speaker plays at one volume\n"
              "10 PLAY \"V8 O3 L4 C D E - V12 F # M L G\"\n"
              "         ^\n");
    const Outcome notes = Speaker("score --notes pcjr.tune", dir);
    std::string pitches;
    std::istringstream in(notes.out);
    // Collects voice 1's names from the rows of notes, in order.
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string b0, b1, b2, start, length, ticks, v1;
        // A row of notes has three bytes, then start, length, ticks and the voices. The heading
        // has seven words too, but its fifth is "s", without a decimal point; the tick length and
        // end rows have too few words. A "-" means that the voice is silent. A name in parentheses
        // would be kept, and so would fail the comparison.
        if (row >> b0 >> b1 >> b2 >> start >> length >> ticks >> v1 && start.find('.') != std::string::npos && v1 != "-")
            pitches += v1 + " ";
    }
    // O3 comes back as octave 2, and E flat under its other name, D#. The blank at the end is the
    // one added after each name.
    EXPECT_EQ(pitches, "C2 D2 D#2 F#2 G2 ") << notes.out;
}

}  // namespace

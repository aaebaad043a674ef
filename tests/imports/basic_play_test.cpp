// BASIC PLAY strings: each command to the notes it places, programs of
// PLAY statements in one and three voices, and the problems.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "imports/tune_writer.hpp"
#include "tests/imports/import_fixture.hpp"

namespace {

using imports_test::Back;
using imports_test::Play;
using imports_test::Said;

struct Case {
    const char* name;
    const char* text;
    const char* voices[3];  // as read back; a length of 1 is a quarter note at the base tempo
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

class PlayNotes : public testing::TestWithParam<Case> {};

// Octave 3 starts at middle C (MIDI 60), which the speaker sounds nearest
// as C of octave 2.
TEST_P(PlayNotes, PlaceTheNotesTheStringsWrite) {
    const imports::TextImport r = Play(GetParam().text);
    ASSERT_EQ(r.errors, 0u) << testing::PrintToString(Said(r));
    const Back back(r.tune);
    EXPECT_TRUE(back.result.ok()) << r.tune;
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(back.Voice(v), GetParam().voices[v - 1]) << "voice " << v << "\n" << r.tune;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PlayNotes,
    testing::Values(
        Case{"MiddleC", "PLAY \"MLO3C\"", {"C2 1", "", ""}},
        Case{"DefaultsOctave4Length4Normal", "PLAY \"C\"", {"C3 7/8, R 1/8", "", ""}},
        Case{"Staccato", "PLAY \"MSO3C\"", {"C2 3/4, R 1/4", "", ""}},
        Case{"NormalAgain", "PLAY \"MSMNO3C\"", {"C2 7/8, R 1/8", "", ""}},
        Case{"ForegroundAndBackgroundChangeNothing", "PLAY \"MFMBMLO3C\"", {"C2 1", "", ""}},
        Case{"SharpsAndFlats", "PLAY \"MLO3C#D+E-B-\"", {"C#2 1, D#2 1, D#2 1, A#2 1", "", ""}},
        Case{"FlatOfCIsTheBBelow", "PLAY \"MLO3C-\"", {"B1 1", "", ""}},
        Case{"Lengths", "PLAY \"MLO3L8CL2DL16E\"", {"C2 1/2, D2 2, E2 1/4", "", ""}},
        Case{"LengthOfOneNote", "PLAY \"MLO3C8D16.E\"", {"C2 1/2, D2 3/8, E2 1", "", ""}},
        Case{"OddLengths", "PLAY \"MLO3L3CCCL6D\"", {"C2 4/3, C2 4/3, C2 4/3, D2 2/3", "", ""}},
        // Each dot makes the note half as long again: 3/2, then 9/4. (The
        // pause stops at the bar line, for the eye.)
        Case{"Dots", "PLAY \"MLO3C.C..P4.\"", {"C2 3/2, C2 9/4, R 1/4, R 5/4", "", ""}},
        Case{"OctaveSteps", "PLAY \"MLO3<C>>C<<<<C>>>>>>>C\"", {"C1 1, C3 1, C0 1, C5 1", "", ""}},
        Case{"NoteNumbers", "PLAY \"MLN37N0N49\"", {"C2 1, R 1, C3 1", "", ""}},
        Case{"Pauses", "PLAY \"MLO3CP2P16D\"", {"C2 1, R 2, R 1/4, D2 1", "", ""}},
        Case{"Tempo", "PLAY \"MLO3T60C\"", {"C2 1", "", ""}},
        // The tempo held longest, 60, is the base; a note at 120 is half as long.
        Case{"TempoChange", "PLAY \"MLO3T120CT60C\"", {"C2 1/2, C2 1", "", ""}},
        Case{"SmallLettersBlanksSemicolons", "PLAY \"ml o3; c d\"", {"C2 1, D2 1", "", ""}},
        // Blanks are nothing anywhere: before a sharp or flat, inside M's two letters.
        Case{"BlanksBeforeSuffixesAndInsideM", "PLAY \"m l o3 b -2 c # d\"", {"A#2 2, C#2 1, D2 1", "", ""}},
        // The volume of PCjr, Tandy and QB64 programs is left out, with one warning.
        Case{"Volume", "PLAY \"V10 MLO3C V15 D\"", {"C2 1, D2 1", "", ""}},
        Case{"AStringAlone", "MLO3CDE", {"C2 1, D2 1, E2 1", "", ""}},
        Case{"Joined", "10 PLAY \"MLO3\" + \"C\"", {"C2 1", "", ""}},
        Case{"StatementsOnALine", "10 PLAY \"MLO3C\":PLAY \"D\" : END", {"C2 1, D2 1", "", ""}},
        Case{"Comments", "10 REM PLAY \"X\"\n20 ' PLAY \"X\"\n30 PLAY \"MLO3C\" ' PLAY \"X\"", {"C2 1", "", ""}},
        Case{"AfterThenAndElse", "10 IF K THEN PLAY \"MLO3C\" ELSE PLAY \"D\"\n20 IF K THEN 30", {"C2 1, D2 1", "", ""}},
        Case{"UnclosedString", "10 PLAY \"MLO3C\n20 PLAY \"D", {"C2 1, D2 1", "", ""}},
        Case{"ThreeVoices", "PLAY \"MLO3C\",\"MLO2C\",\"MLO1C\"", {"C2 1", "C1 1", "C0 1"}},
        // Each PLAY starts once every voice has ended the one before.
        Case{"VoicesWaitForEachOther", "PLAY \"MLO3CD\",\"MLO2C\"\nPLAY \"E\",\"C\"\nPLAY ,\"D\"",
             {"C2 1, D2 1, E2 1, R 1", "C1 1, R 1, C1 1, D1 1", ""}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

struct Problem {
    const char* name;
    const char* text;
    const char* said;
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.text; }

class PlayProblems : public testing::TestWithParam<Problem> {};

TEST_P(PlayProblems, AreSaidAtTheirPlace) {
    const imports::TextImport r = Play(GetParam().text);
    const std::vector<std::string> said = Said(r);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], GetParam().said);
    if (said[0].find(": error: ") != std::string::npos) {
        EXPECT_EQ(r.tune, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayProblems,
    testing::Values(
        Problem{"Variable", "10 PLAY A$", "1:9: error: 'A$' is not a string in quotes: speaker import runs nothing of the program, so it takes PLAY's strings only as they are written"},
        Problem{"JoinedToAFunction", "PLAY \"C\" + STR$(4)", "1:12: error: 'STR$' is not a string in quotes: speaker import runs nothing of the program, so it takes PLAY's strings only as they are written"},
        Problem{"Substring", "PLAY \"CX\"", "1:8: error: X plays a string held in a variable, which speaker import cannot run: write its notes in the string"},
        Problem{"NumberFromAVariable", "PLAY \"O=I;C\"", "1:8: error: O= takes its number from a variable, which speaker import cannot run: write the number"},
        Problem{"Octave", "PLAY \"O7\"", "1:7: error: O takes an octave, 0 to 6, not 7"},
        Problem{"OctaveWithoutNumber", "PLAY \"OC\"", "1:7: error: O takes an octave, 0 to 6"},
        Problem{"Length", "PLAY \"L65\"", "1:7: error: L takes a length (a whole note divided by it), 1 to 64, not 65"},
        Problem{"NoteLength", "PLAY \"C0\"", "1:8: error: a note's length is 1 to 64 (a whole note divided by it), not 0"},
        Problem{"Tempo", "PLAY \"T31\"", "1:7: error: T takes quarter notes a minute, 32 to 255, not 31"},
        Problem{"NoteNumber", "PLAY \"N85\"", "1:7: error: N takes a note number (0 a rest), 0 to 84, not 85"},
        Problem{"Pause", "PLAY \"P0\"", "1:7: error: P takes a pause's length, 1 to 64, not 0"},
        Problem{"Mode", "PLAY \"MZ\"", "1:7: error: M is followed by N, L or S (how long notes sound) or F or B"},
        Problem{"Unknown", "PLAY \"CHD\"", "1:8: error: 'H' is not a PLAY command (A to G, N, P, O, <, >, L, T, MN, ML, MS, MF, MB)"},
        Problem{"Dots", "PLAY \"C.....\"", "1:12: error: a note takes at most 4 dots"},
        Problem{"FourStrings", "PLAY \"C\",\"D\",\"E\",\"F\"", "1:17: error: PLAY takes at most three strings, one for each voice"},
        Problem{"NoString", "10 PLAY", "1:4: error: PLAY without a string"},
        Problem{"TwoStringsWithoutAComma", "PLAY \"C\" \"D\"", "1:10: error: '\"' follows the string: a comma goes between PLAY's strings"},
        Problem{"OnALaterLine", "10 PLAY \"C\"\n20 PLAY \"CDQ\"", "2:12: error: 'Q' is not a PLAY command (A to G, N, P, O, <, >, L, T, MN, ML, MS, MF, MB)"},
        Problem{"OtherStatementsAreNotRun", "10 FOR I = 1 TO 2\n20 PLAY \"C\"\n30 NEXT I", "1:4: warning: statements other than PLAY are not run: each PLAY statement is taken once, in the order of the file, whatever loops or jumps there are"}),
    [](const testing::TestParamInfo<Problem>& info) { return std::string(info.param.name); });

TEST(Play, AProgramWithoutPlayOrNotesIsOneError) {
    for (const char* text : {"10 PRINT \"HELLO\"", "10 PLAY ON", "PLAY \"P4\"", "PLAY \"MLO3\""}) {
        try {
            imports::ImportPlay(tunefile::Source("t.bas", text), imports::PlayText::Program, {});
            ADD_FAILURE() << text;
        } catch (const imports::NotTheFormat& e) {
            EXPECT_TRUE(std::string(e.what()) == "no PLAY statement to import" || std::string(e.what()) == "no notes to import")
                << e.what();
        }
    }
}

TEST(Play, TimesNoGridHoldsAreRoundedAndSaidOnce) {
    // A quarter note at 130 is 12/13 of one at 120: no mark writes 13.
    const imports::TextImport r = Play("PLAY \"MLO3T120CCT130CCT120C\"");
    const std::vector<std::string> said = Said(r);
    ASSERT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& s) { return s.find("rounded") != std::string::npos; }), 1)
        << testing::PrintToString(said);
    EXPECT_EQ(said.back(), "1:21: warning: this note lasts 12/13 of a quarter note at 120 a minute, which no grid the "
                       "notation writes holds beside the others: every time is rounded to 1/96 of a quarter note");
    // Each end is rounded, never a length, so the error does not add up:
    // 2 + 12/13 is 280.6/96, 2 + 24/13 is 369.2/96. Lengths of 89 and 88
    // 96ths go in pieces the marks can write (84 + 5, 84 + 4).
    EXPECT_EQ(Back(r.tune).Voice(1), "C2 1, C2 1, C2 7/8, C2 5/96, C2 7/8, C2 1/24, C2 1") << r.tune;
}

TEST(Play, NotesBelowTheSpeakerMoveUpAnOctave) {
    const imports::TextImport r = Play("PLAY \"MLO0CO1C\"");
    EXPECT_EQ(Back(r.tune).Voice(1), "C0 1, C0 1");
    const std::vector<std::string> said = Said(r);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_EQ(said[0], "1:11: warning: C of octave -1 is below the speaker's lowest note, C of octave 0: moved up 1 octave");
}

// Sixteenths at 97 beside eighths at 120, seven eighths of each sounding,
// hold exactly on 1/1920 of a quarter note, a few ticks and a part: every
// length change truncated, and the tune played at about half its speed
// (118 s off in 125 s). A coarser grid keeps the times near the source's.
TEST(Play, TimesTheEngineCannotHoldAreRoundedToAGridItCan) {
    std::string program;
    for (int i = 1; i <= 60; ++i) program += std::to_string(i * 10) + " PLAY \"T97 L16 O3 CDEFGAB T120 L8 CDEF\"\n";
    const imports::TextImport r = Play(program);
    ASSERT_EQ(r.errors, 0u);
    const std::optional<double> played = imports::PlayedSeconds(r.tune);
    ASSERT_TRUE(played);
    const double source = 60 * (7 * 0.25 * 60 / 97 + 4 * 0.5 * 60 / 120);
    EXPECT_NEAR(*played, source, 0.03 * source) << r.tune.substr(0, 800);
    const std::vector<std::string> said = Said(r);
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& s) {
        return s.starts_with("1:21: warning: times from here on are rounded to 1/");
    })) << testing::PrintToString(said);
}

// Voices at tempos whose denominators share no factor: the time each has
// reached, summed exactly, soon has terms past 64 bits, where the rests that
// wait for the slowest voice are counted nearly instead.
TEST(Play, VoicesAtManyTemposStillWaitForEachOther) {
    const int primes[] = {37, 41, 43, 47, 53, 59, 61, 67, 71, 73, 79, 83, 89, 97, 101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151};
    std::string program;
    double seconds = 0;
    for (int i = 0; i < 24; ++i) {
        program += "PLAY \"MLT" + std::to_string(primes[i]) + "C\",\"MLT" + std::to_string(primes[i + 1]) + "D\"\n";
        seconds += 60.0 / primes[i];  // voice 1 is the slower each time: the next PLAY waits for it
    }
    const imports::TextImport r = Play(program);
    ASSERT_EQ(r.errors, 0u);
    const std::optional<double> played = imports::PlayedSeconds(r.tune);
    ASSERT_TRUE(played);
    EXPECT_NEAR(*played, seconds, 0.03 * seconds) << r.tune;
    EXPECT_TRUE(Back(r.tune).result.ok());
}

}  // namespace


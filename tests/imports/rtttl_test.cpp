// RTTTL ringtones: each construct to the notes it places, the times the
// engine then plays against times worked out by hand, and the problems.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/imports/import_fixture.hpp"

namespace {

using imports_test::Back;
using imports_test::Rtttl;
using imports_test::Said;

struct Case {
    const char* name;
    const char* text;
    const char* notes;  // voice 1 as read back: a length of 1 is a quarter note at the base tempo
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.text; }

class RtttlNotes : public testing::TestWithParam<Case> {};

// Octave 4 holds A 440 Hz, so c5 (MIDI 72) sounds nearest C of octave 3 on
// the speaker, c6 C of octave 4.
TEST_P(RtttlNotes, PlaceTheNotesTheRingtoneWrites) {
    const imports::TextImport r = Rtttl(GetParam().text);
    ASSERT_EQ(r.errors, 0u) << testing::PrintToString(Said(r));
    const Back back(r.tune);
    EXPECT_TRUE(back.result.ok()) << r.tune;
    EXPECT_EQ(back.Voice(1), GetParam().notes) << r.tune;
}

INSTANTIATE_TEST_SUITE_P(
    Constructs, RtttlNotes,
    testing::Values(
        Case{"Defaults", "t:d=4,o=5,b=120:c", "C3 1"},
        Case{"NoSettingsAtAll", "t::c", "C4 1"},  // d=4, o=6
        Case{"EveryLength", "t:d=4,o=5,b=120:1c,2c,4c,8c,16c,32c,64c", "C3 4, C3 2, C3 1, C3 1/2, C3 1/4, C3 1/8, C3 1/16"},
        Case{"DefaultLength", "t:d=8,o=5,b=120:c,4d,e", "C3 1/2, D3 1, E3 1/2"},
        Case{"Dots", "t:d=4,o=5,b=120:8c.,c..,4c...", "C3 3/4, C3 7/4, C3 15/8"},
        Case{"DotBeforeOrAfterTheOctave", "t:d=4,o=5,b=120:2c.6,2c6.", "C4 3, C4 3"},
        Case{"SharpsAndH", "t:d=4,o=5,b=120:c#,d#,f#,g#,a#,h,b", "C#3 1, D#3 1, F#3 1, G#3 1, A#3 1, B3 1, B3 1"},
        Case{"Octaves", "t:d=8,o=6,b=63:c,c5,c7,c4", "C4 1/2, C3 1/2, C5 1/2, C2 1/2"},
        Case{"Pauses", "t:d=4,o=5,b=120:8p,c,2p,d", "R 1/2, C3 1, R 2, D3 1"},
        Case{"BlanksAndCapitals", " T : D=8 , O=5 , B=100 :\n C , 4E ,\n\t8P", "C3 1/2, E3 1, R 1/2"},
        Case{"SettingsAmongTheNotes", "t:d=4,o=5,b=120:c,d=8,c,o=6,c", "C3 1, C3 1/2, C4 1/2"},
        // The tempo held longest (60: a minute's sixtieth against 120's
        // 120th) makes the base tick; the note at 120 lasts half of it.
        Case{"TempoAmongTheNotes", "t:d=4,o=5,b=120:c,b=60,c", "C3 1/2, C3 1"},
        Case{"TrailingComma", "t:d=4,o=5,b=120:c,d,", "C3 1, D3 1"},
        Case{"AboveTheSpeakerMovesDown", "t:d=4,o=7,b=120:b", "B4 1"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Rtttl, ConcertReadsNotesByName) {
    imports::ImportSettings concert;
    concert.concert = true;
    const imports::TextImport r = Rtttl("t:d=4,o=4,b=120:a,c5,2p,c", concert);
    EXPECT_EQ(Back(r.tune).Voice(1), "A4 1, C5 1, R 2, C4 1");
}

// Worked out by hand from the ringtone: at b=160 a quarter note is 0.375 s;
// d=4, so 32p is 1/8 of it, c.6 3/2 of it. The engine plays each chord a
// whole number of ticks of 111 samples at 72000 a second (and one more), and
// at the ringtone's 32nd note a tick is 1/30 of the chord: every chord
// starts within 1% of its time, and 2 ms.
TEST(Rtttl, PlaysAsLongAsTheRingtoneWithinOnePercent) {
    const imports::TextImport r = Rtttl("Simpsons:d=4,o=5,b=160:32p,c.6,e6,f#6,8a6,g.6,e6,c6,8a,8f#,8f#,8f#,2g");
    ASSERT_EQ(r.errors, 0u);
    const double seconds[] = {0.046875, 0.5625, 0.375, 0.375, 0.1875, 0.5625, 0.375,
                              0.375,    0.1875, 0.1875, 0.1875, 0.1875, 0.75};
    const Back back(r.tune);
    const tunefile::PlayedScore played = tunefile::PlayLengths(back.music->score(), synth::EngineKind::Wave);
    ASSERT_EQ(played.chords.size(), std::size(seconds)) << r.tune;
    double want = 0, got = 0;
    for (std::size_t i = 0; i < std::size(seconds); ++i) {
        want += seconds[i];
        got += static_cast<double>(played.chords[i].samples) / played.samplesPerSecond;
        EXPECT_NEAR(got, want, 0.01 * want + 0.002) << "chord " << i << "\n" << r.tune;
    }
    EXPECT_EQ(Back(r.tune).Voice(1), "R 1/8, C4 3/2, E4 1, F#4 1, A4 1/2, G4 3/2, E4 1, C4 1, A3 1/2, F#3 1/2, F#3 1/2, F#3 1/2, G3 2");
    EXPECT_NE(r.tune.find("tick 242\n"), std::string::npos) << r.tune;
    EXPECT_NE(r.tune.find("# Length: 4.321 s on WaveSynth; the ringtone: 4.359 s.\n"), std::string::npos) << r.tune;
}

TEST(Rtttl, TheTempoSetsTheTickOnEitherEngine) {
    imports::ImportSettings pulse;
    pulse.engine = synth::EngineKind::Pulse;
    // A quarter note at 100 a minute is 0.6 s: 43200 samples of WaveSynth
    // (72000 a second, 111 x (tick + 1) a chord), 64800 of PulseSynth
    // (108000 a second, 150 x tick).
    EXPECT_NE(Rtttl("t:d=4,o=5,b=100:c").tune.find("\ntick 388\n"), std::string::npos);
    EXPECT_NE(Rtttl("t:d=4,o=5,b=100:c", pulse).tune.find("\nengine pulse\ntick 432\n"), std::string::npos);
}

TEST(Rtttl, ATempoTheTickHoldsOnlyRoughlyIsSaidOnce) {
    // At 900 a minute a 32nd note is 8 ms, 5.4 ticks of 42: each loses a
    // fifth of a tick to the engine's whole ticks.
    std::string notes;
    for (int i = 0; i < 40; ++i) notes += "32c,";
    const imports::TextImport r = Rtttl("fast:d=4,o=5,b=900:" + notes);
    const std::vector<std::string> said = Said(r);
    ASSERT_EQ(said.size(), 1u) << testing::PrintToString(said);
    EXPECT_TRUE(said[0].starts_with("1:14: warning: the tune lasts ")) << said[0];
}

// A dotted 32nd at 900 a minute beside notes at 27 needs 1/800 of a quarter
// note: the first chord's length change from the tick's 1 would have a term
// above 255 (the tune came back with errors), so the base tick is a quarter
// of a quarter note.
TEST(Rtttl, AGridFinerThanTheScoreHoldsMakesTheQuarterNoteLonger) {
    const imports::TextImport r = Rtttl("t:d=8,o=5,b=900:a4..,b=27,p.");
    ASSERT_EQ(r.errors, 0u);
    const Back back(r.tune);
    EXPECT_TRUE(back.result.ok()) << r.tune;
    EXPECT_NE(r.tune.find("a quarter note is a length of 4, 2.222 s."), std::string::npos) << r.tune;
    // 7/8 of a quarter at 900 is 7/8 x 27/900 x 4 base ticks; the pause,
    // 3/4 x 4, goes in pieces of at most 255 200ths.
    EXPECT_EQ(back.Voice(1), "A2 21/200, R 63/50, R 63/50, R 12/25") << r.tune;
}

struct Problem {
    const char* name;
    const char* text;
    const char* said;
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.text; }

class RtttlProblems : public testing::TestWithParam<Problem> {};

TEST_P(RtttlProblems, AreSaidAtTheirPlace) {
    const imports::TextImport r = Rtttl(GetParam().text);
    const std::vector<std::string> said = Said(r);
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said[0], GetParam().said);
    if (said[0].find(": error: ") != std::string::npos) {
        EXPECT_EQ(r.tune, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtttlProblems,
    testing::Values(
        Problem{"LengthSetting", "t:d=3:c", "1:5: error: d= is a note's length: 1, 2, 4, 8, 16, 32 or 64 (a whole note divided by it), not 3"},
        Problem{"OctaveSetting", "t:o=x:c", "1:5: error: o= takes a whole number"},
        Problem{"Tempo", "t:b=0:c", "1:5: error: b= is beats (quarter notes) a minute, 1 to 9999, not 0"},
        Problem{"SettingWithoutNumber", "t:d=,o=5:c", "1:5: error: d= takes a whole number"},
        Problem{"SettingWithoutValue", "t:d,o=5:c", "1:3: error: a setting is d=, o= or b= with a number, as in d=4,o=6,b=63"},
        Problem{"UnknownSetting", "t:x=1,d=4:c", "1:3: warning: unknown setting 'x' ignored (d=, o= and b= are the settings)"},
        Problem{"NoteLength", "t::3c", "1:4: error: a note's length is 1, 2, 4, 8, 16, 32 or 64 (a whole note divided by it), not 3"},
        Problem{"NotANote", "t::c,q", "1:6: error: 'q' is not a note: a note is c, d, e, f, g, a, b (or h), or p for a pause"},
        Problem{"LengthAlone", "t::c,8", "1:6: error: a length without a note: a note is c, d, e, f, g, a, b (or h), or p for a pause"},
        Problem{"TwoSharps", "t::c##", "1:6: error: '#' is not part of a note ([length] letter [#] [octave] [.])"},
        Problem{"SharpPause", "t::p#", "1:5: error: '#' is not part of a note ([length] letter [#] [octave] [.])"},
        Problem{"TwoOctaves", "t::c56", "1:6: error: '6' is a second octave: a note takes one digit after its letter"},
        Problem{"TooManyDots", "t::c.....", "1:9: error: a note takes at most 4 dots"},
        Problem{"OnALaterLine", "t:d=4:\nc,\n  x", "3:3: error: 'x' is not a note: a note is c, d, e, f, g, a, b (or h), or p for a pause"},
        Problem{"EmptyNote", "t::c,,d", "1:6: warning: an empty note between commas is skipped"},
        Problem{"SecondRingtone", "one::c,d\ntwo::e", "2:1: warning: another ringtone starts here and is left out: speaker import takes the first"}),
    [](const testing::TestParamInfo<Problem>& info) { return std::string(info.param.name); });

TEST(Rtttl, TextThatIsNoRingtoneIsOneError) {
    for (const char* text : {"", "hello", "PLAY \"CDE\"", "t:d=4", "a:b:c"})
        EXPECT_THROW(Rtttl(text), imports::NotTheFormat) << text;
    for (const char* text : {"t::", "t:d=4:p,2p"}) {
        try {
            Rtttl(text);
            ADD_FAILURE() << text;
        } catch (const imports::NotTheFormat& e) {
            EXPECT_STREQ(e.what(), "no notes to import");
        }
    }
}

TEST(Rtttl, ReadingStopsAfterAHundredErrors) {
    std::string notes;
    for (int i = 0; i < 300; ++i) notes += "x,";
    const imports::TextImport r = Rtttl("t::" + notes);
    EXPECT_EQ(r.errors, tunefile::MaxErrors);
    EXPECT_EQ(r.diagnostics.size(), tunefile::MaxErrors);
}

}  // namespace

// The writer of imported tunes: what it writes reads back to the notes it
// was given, whatever their lengths, pitches and voices.
#include <gtest/gtest.h>

#include <stdexcept>

#include "imports/tune_writer.hpp"
#include "tests/imports/import_fixture.hpp"

namespace {

using imports::Fraction;
using imports::TimedNote;
using imports::TuneDraft;
using imports_test::Back;

TuneDraft Draft(std::int64_t grid, std::uint16_t tick = 100) {
    TuneDraft d;
    d.grid = grid;
    d.tick = tick;
    d.bar = Fraction(4);
    return d;
}

TEST(TuneWriter, CutsALongNoteBesideAShortOneIntoPieces) {
    // 1/8 then 64: a chord 512 times another needs a length change the
    // score cannot hold, so the long note goes in pieces of at most 255
    // eighths (and of counts the marks can write: 252 is 4 x 9 x 7), which
    // sound as one note.
    TuneDraft d = Draft(8);
    d.voices[0] = {{49, Fraction(1, 8)}, {51, Fraction(64)}, {49, Fraction(1, 8)}};
    const Back back(imports::WriteTune(d).text);
    EXPECT_TRUE(back.result.ok());
    EXPECT_EQ(back.Voice(1), "C4 1/8, D4 63/2, D4 63/2, D4 1, C4 1/8");
}

TEST(TuneWriter, CutsANoteWhoseTicksWouldPass16Bits) {
    // At tick 10000 a length of 7 after 1 asks the engine for 70000 ticks.
    TuneDraft d = Draft(1, 10000);
    d.voices[0] = {{49, Fraction(1)}, {51, Fraction(7)}};
    const imports::WrittenTune w = imports::WriteTune(d);
    const Back back(w.text);
    EXPECT_TRUE(back.result.ok());
    const tunefile::PlayedScore played = tunefile::PlayLengths(back.music->score(), synth::EngineKind::Wave);
    for (const tunefile::PlayedChord& c : played.chords) EXPECT_FALSE(c.wrapped) << w.text;
    EXPECT_EQ(back.Voice(1), "C4 1, D4 3, D4 3, D4 1");
}

TEST(TuneWriter, WritesLengthsAsMarksFromTheLengthBefore) {
    TuneDraft d = Draft(48);
    d.voices[0] = {{49, Fraction(1)}, {49, Fraction(3, 2)}, {49, Fraction(1, 3)}, {49, Fraction(35, 48)}, {0, Fraction(1)}};
    const imports::WrittenTune w = imports::WriteTune(d);
    // The rest stops at the bar line, for the eye.
    EXPECT_NE(w.text.find("\n1: C*3/C*2/9C*7*5/8/C*3/5R *9/7R\n"), std::string::npos) << w.text;
    EXPECT_EQ(Back(w.text).Voice(1), "C4 1, C4 3/2, C4 1/3, C4 35/48, R 7/16, R 9/16");
}

TEST(TuneWriter, TakesTheOctaveNearestTheNoteBefore) {
    TuneDraft d = Draft(1);
    d.voices[0] = {{1, Fraction(1)}, {63, Fraction(1)}, {25, Fraction(1)}, {32, Fraction(1)}, {30, Fraction(1)}};
    const imports::WrittenTune w = imports::WriteTune(d);
    // G after C goes to the G below unless 'u' says otherwise.
    EXPECT_NE(w.text.find("\n1: ddddCuuuuuDdddCuG F\n"), std::string::npos) << w.text;
    EXPECT_EQ(Back(w.text).Voice(1), "C0 1, D5 1, C2 1, G2 1, F2 1");
}

TEST(TuneWriter, MovesNotesTheSpeakerCannotPlayByOctavesAndSaysWhere) {
    TuneDraft d = Draft(1);
    // 70 is A of octave 5, above D5, -5 F# of octave -1; after B4 the
    // notation's nearest octave cannot reach C of octave 0.
    d.voices[0] = {{70, Fraction(1), 1, 5}, {-5, Fraction(1), 2, 3}, {60, Fraction(1), 3, 1}, {1, Fraction(1), 3, 4}};
    const imports::WrittenTune w = imports::WriteTune(d);
    EXPECT_EQ(Back(w.text).Voice(1), "A4 1, F#0 1, B4 1, C1 1");
    ASSERT_EQ(w.warnings.size(), 3u);
    EXPECT_EQ(w.warnings[0].message, "A of octave 5 is above the speaker's highest note, D of octave 5: moved down 1 octave");
    EXPECT_EQ(w.warnings[1].message, "F# of octave -1 is below the speaker's lowest note, C of octave 0: moved up 1 octave");
    EXPECT_EQ(w.warnings[2].message,
              "C of octave 0 cannot follow the note before it in the notation (each note takes the octave nearest the "
              "one before): moved up 1 octave");
    EXPECT_EQ(w.warnings[2].line, 3u);
    EXPECT_EQ(w.warnings[2].column, 4u);
}

TEST(TuneWriter, PutsVoicesSideBySideInBarsAndRestsTheShortOnesToTheEnd) {
    TuneDraft d = Draft(2);
    d.comments = {"a test."};
    d.voices[0] = {{49, Fraction(2)}, {51, Fraction(2)}, {53, Fraction(4)}};
    d.voices[2] = {{37, Fraction(4)}, {0, Fraction(1, 2)}, {39, Fraction(1, 2)}};
    const imports::WrittenTune w = imports::WriteTune(d);
    EXPECT_EQ(w.text, "# a test.\n\nengine wave\ntick 100\n\n# bar 1\n1: *CD  *E\n3: *4dC /8RD*6R\n");
    const Back back(w.text);
    EXPECT_TRUE(back.result.ok());
    EXPECT_EQ(back.result.warnings, 0u);
    EXPECT_EQ(back.Voice(3), "C3 4, R 1/2, D3 1/2, R 3");
}

TEST(TuneWriter, RefusesALengthOffItsGrid) {
    TuneDraft d = Draft(4);
    d.voices[0] = {{49, Fraction(1, 3)}};
    EXPECT_THROW(imports::WriteTune(d), std::logic_error);
    d.grid = 11;
    d.voices[0] = {{49, Fraction(1)}};
    EXPECT_THROW(imports::WriteTune(d), std::logic_error);
}

}  // namespace

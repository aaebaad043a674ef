/*
 * Checks edits of the event list and the voice positions that must follow them. A test lays out a
 * small score, sets positions by hand, inserts, deletes or merges, and compares the bytes as hex
 * text. In that text FD begins a scale event, FE a tick event and FF the end; other triples are
 * chords with one pitch per voice. Positions are indexes into this list, so an edit that failed to
 * move them would leave a voice at the wrong chord.
 */
#include <gtest/gtest.h>

#include "tests/music/fixture.hpp"

namespace music {
namespace {
using namespace testing;

TEST(Score, StartsAsALoneEndEvent) {
    auto m = Fresh();
    EXPECT_EQ(Events(*m), "FF 00 00");
    for (std::uint8_t v = 1; v <= 3; ++v) {
        EXPECT_EQ(m->voice(v).position, 0);
        EXPECT_EQ(m->voice(v).duration, R(1, 1));
        EXPECT_EQ(m->voice(v).chordLength, R(1, 1));
        EXPECT_EQ(m->voice(v).octave, 4);
        EXPECT_EQ(m->voice(v).lastPitchClass, 0);
    }
}

TEST(Score, InsertOpensABlankChordAndShiftsLaterVoices) {
    auto m = Fresh();
    m->InsertEvent(0);
    EXPECT_EQ(Events(*m), "00 00 00, FF 00 00");
    EXPECT_EQ(m->voice(1).position, 0);

    Lay(*m, {Chord(1), Chord(2), Chord(3), Chord(4), Chord(5)});
    m->voice(1).position = 0;
    m->voice(2).position = 3;
    m->voice(3).position = 5;
    // A position equal to the inserted index stays and now points at the blank chord; larger ones
    // move up by one, even voice 3's, which stands at the end event.
    m->InsertEvent(0);
    EXPECT_EQ(m->voice(1).position, 0);
    EXPECT_EQ(m->voice(2).position, 4);
    EXPECT_EQ(m->voice(3).position, 6);
    EXPECT_EQ(Events(*m), "00 00 00, 01 00 00, 02 00 00, 03 00 00, 04 00 00, 05 00 00, FF 00 00");
}

TEST(Score, DeleteShiftsOnlyPositionsAfterIt) {
    auto m = Fresh();
    Lay(*m, {Chord(1), Chord(2), Scale(2, 1), Chord(3)});
    m->voice(1).position = 2;
    m->voice(2).position = 3;
    // Voice 1 stood on the deleted event and keeps index 2, where the last chord now lies. Voice 2
    // drops from 3 to 2 and so still points at that same chord.
    m->DeleteEvent(2);
    EXPECT_EQ(m->voice(1).position, 2);
    EXPECT_EQ(m->voice(2).position, 2);
    EXPECT_EQ(Events(*m), "01 00 00, 02 00 00, 03 00 00, FF 00 00");
}

TEST(Score, MergeFoldsRunsOfScaleEvents) {
    struct Case {
        std::initializer_list<ScoreEvent> in;
        std::uint16_t from;
        const char* out;
    };
    // Factors are multiplied and reduced, and a product of 1/1 removes the event altogether. A
    // pair that cannot be stored does not end the pass: in the last case 255 * 255 stays apart,
    // then 255 * 1/5 = 51 is stored as FD 33 01.
    const Case cases[] = {
        {{Chord(1), Scale(2, 1), Scale(3, 1), Chord(2)}, 0, "01 00 00, FD 06 01, 02 00 00, FF 00 00"},
        {{Chord(1), Scale(9, 8), Scale(8, 9), Chord(2)}, 0, "01 00 00, 02 00 00, FF 00 00"},
        {{Chord(1), Scale(2, 1), Scale(2, 1), Scale(1, 4), Chord(2)}, 0, "01 00 00, 02 00 00, FF 00 00"},
        {{Chord(1), Scale(1, 2)}, 0, "01 00 00, FD 01 02, FF 00 00"},
        // Pairs below `from` are not looked at.
        {{Scale(2, 1), Scale(3, 1), Chord(1), Scale(1, 2), Scale(1, 3)}, 2,
         "FD 02 01, FD 03 01, 01 00 00, FD 01 06, FF 00 00"},
        // A product with a term above 255 cannot be stored: the pair stays.
        {{Chord(1), Scale(16, 1), Scale(17, 1), Chord(2)}, 0, "01 00 00, FD 10 01, FD 11 01, 02 00 00, FF 00 00"},
        {{Chord(1), Scale(255, 1), Scale(255, 1), Scale(1, 5)}, 0, "01 00 00, FD FF 01, FD 33 01, FF 00 00"},
    };
    for (const Case& c : cases) {
        auto m = Fresh();
        Lay(*m, c.in);
        m->MergeScaleEvents(c.from);
        EXPECT_EQ(Events(*m), c.out);
    }
}

TEST(Score, MergeKeepsAVoiceBetweenTheFactorsTrue) {
    // Voice 2 stands between the two factors: its chordLength holds 2/1 only.
    for (auto [second, chordAfter, posAfter, layout] :
         {std::tuple{Scale(3, 1), R(6, 1), 2, "01 00 00, FD 06 01, 02 00 00, FF 00 00"},
          std::tuple{Scale(1, 2), R(1, 1), 1, "01 00 00, 02 00 00, FF 00 00"}}) {
        auto m = Fresh();
        Lay(*m, {Chord(1), Scale(2, 1), second, Chord(2)});
        m->voice(2).position = 2;
        m->voice(2).chordLength = R(2, 1);
        // The merged factor lies wholly before voice 2, so its chordLength must take in the second
        // factor: 2 * 3 = 6. When 2 * 1/2 cancels, both events go, the position drops to 1 and
        // chordLength returns to 1/1.
        m->MergeScaleEvents(0);
        EXPECT_EQ(Events(*m), layout);
        EXPECT_EQ(m->voice(2).position, posAfter);
        EXPECT_EQ(m->voice(2).chordLength, chordAfter);
    }
}

TEST(Score, VoicesThatSoundSilencedAndPitchesNamed) {
    auto m = Fresh();
    Lay(*m, {Chord(49, 0, 58), Scale(2, 1), Chord(1, 0, 0), {{TickEvent, 5, 0}}});
    // Bit 0 is voice 1 and bit 2 is voice 3. Voice 2 stays clear although the scale and tick
    // events have nonzero second bytes, since only chords count.
    EXPECT_EQ(SoundingVoices(m->score()), 0b101u);
    // Only the chord's third byte is cleared; the 01 of the scale event is a denominator and must
    // survive.
    SilenceVoice(m->score(), 3);
    EXPECT_EQ(Events(*m), "31 00 00, FD 02 01, 01 00 00, FE 05 00, FF 00 00");
    EXPECT_EQ(SoundingVoices(m->score()), 0b001u);
    EXPECT_EQ(PitchName(49), "C4");
    EXPECT_EQ(PitchName(1), "C0");
    EXPECT_EQ(PitchName(58), "A4");
    // Pitches start at 1, so the name comes from 62: 62 / 12 is octave 5 and the remainder 2 is D.
    EXPECT_EQ(PitchName(63), "D5");
    EXPECT_EQ(PitchName(0), "-");
}

}  // namespace
}  // namespace music

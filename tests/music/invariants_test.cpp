/*
 * Lays small scores, sets the voices to agree with them or contradict them, and compares the text
 * from BrokenInvariant, where an empty string means that nothing is broken. Voice state has to be
 * set after Lay, which replaces the events alone.
 */
#include <gtest/gtest.h>

#include "music/invariants.hpp"
#include "tests/music/fixture.hpp"

namespace music {
namespace {
using namespace testing;

// Scores laid by hand, each breaking one promise (or none); the fuzzer
// relies on every one being caught.
TEST(Invariants, EachBrokenPromiseIsNamed) {
    struct Case {
        const char* what;
        std::initializer_list<ScoreEvent> events;
        std::uint16_t position[MaxVoices];
        Rational chordLength[MaxVoices];
        const char* broken;
    };
    const Rational one = R(1, 1);
    // In the first row the factors below index 4 are 1/2 and 2/1, product 1, and none lies below
    // index 1, so both voices hold 1. In the second row voice 2 stands at 2, above the 1/2, and a
    // length of 1 is wrong there.
    const Case cases[] = {
        {"a voice standing on a ScaleEvent holds the factors below it",
         {Chord(1, 2), Scale(1, 2), Chord(1), Scale(2, 1)}, {4, 1, 0}, {one, one, one}, ""},
        {"the same voice holding the next factor too",
         {Chord(1, 2), Scale(1, 2), Chord(1), Scale(2, 1)}, {4, 2, 0}, {one, one, one},
         "voice 2: chordLength differs from the factors below position"},
        {"a length equal in value but not in lowest terms",
         {Scale(1, 2), Chord(1)}, {2, 0, 0}, {R(2, 4), one, one},
         "voice 1: chordLength differs from the factors below position"},
        {"a pitch where the voice has not been yet",
         {Chord(1, 2), Chord(1, 2)}, {2, 1, 0}, {one, one, one}, "voice 2: pitch in a chord at or after position, at 1"},
        {"a position past the EndEvent", {Chord(1)}, {2, 0, 0}, {one, one, one}, "voice 1: position beyond count"},
        {"a TickEvent away from index 0", {Chord(1), {{TickEvent, 1, 0}}}, {1, 0, 0}, {one, one, one},
         "TickEvent away from index 0"},
        {"a factor of 1", {Scale(3, 3), Chord(1)}, {2, 0, 0}, {one, one, one},
         "ScaleEvent with a zero term or factor 1 at 0"},
    };
    for (const Case& c : cases) {
        auto m = Fresh();
        Lay(*m, c.events);
        for (std::uint8_t v = 1; v <= MaxVoices; ++v) {
            m->voice(v).position = c.position[v - 1];
            m->voice(v).chordLength = c.chordLength[v - 1];
        }
        EXPECT_EQ(BrokenInvariant(*m), c.broken) << c.what;
    }
    auto m = Fresh();
    // Overwrites the EndEvent of an empty score while count stays 0.
    m->score().events[0] = Chord(1);
    EXPECT_EQ(BrokenInvariant(*m), "no EndEvent at count");
}

}  // namespace
}  // namespace music

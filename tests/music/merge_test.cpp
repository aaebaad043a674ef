/*
 * Checks how a note is laid over chords that are already there: it fills chords of its length or
 * shorter, splits a longer one, and appends what is left past the end. AddNote places single notes
 * and leaves neighbouring ScaleEvents side by side; MergeScaleEvents multiplies them into one, and
 * scores built through ParseLine come out merged as well. After either, each voice's position and
 * chordLength must still agree with the score.
 */
#include <gtest/gtest.h>

#include "tests/music/fixture.hpp"
#include "music/invariants.hpp"

namespace music {
namespace {
using namespace testing;

TEST(AddNote, FirstNotes) {
    auto m = Fresh();
    m->AddNote(1, 0x31, R(1, 1));
    EXPECT_EQ(Events(*m), "31 00 00, FF 00 00");

    m = Fresh();
    // Chord length starts at 1, so a first note of 1/2 needs a ScaleEvent before it.
    m->AddNote(1, 0x31, R(1, 2));
    EXPECT_EQ(Events(*m), "FD 01 02, 31 00 00, FF 00 00");
    EXPECT_EQ(m->voice(1).chordLength, R(1, 2));
}

TEST(AddNote, PlacementCases) {
    struct Note {
        std::uint8_t voice, pitch;
        Rational length;
    };
    struct Case {
        const char* what;
        std::initializer_list<Note> notes;
        const char* events;
    };
    // In the unequal split the factors are 1/3, then 2/1 for a second part of 2/3, then 3/2 back
    // to 1, so that whatever follows starts from the old length.
    const Case cases[] = {
        {"a note as long as the chord fills it", {{1, 0x31, R(1, 1)}, {2, 0x38, R(1, 1)}}, "31 38 00, FF 00 00"},
        {"a longer note fills chords in turn and appends the rest",
         {{1, 0x31, R(1, 1)}, {1, 0x33, R(1, 1)}, {2, 0x38, R(3, 1)}},
         "31 38 00, 33 38 00, 00 38 00, FF 00 00"},
        {"the appended part gets a ScaleEvent when its length differs",
         {{1, 0x31, R(1, 1)}, {2, 0x38, R(3, 2)}},
         "31 38 00, FD 01 02, 00 38 00, FF 00 00"},
        {"a rest is placed like a note and writes 0", {{1, 0, R(1, 2)}, {1, 0x31, R(1, 2)}},
         "FD 01 02, 00 00 00, 31 00 00, FF 00 00"},
        {"the same rhythm in a second voice splits nothing",
         {{1, 0x31, R(1, 2)}, {1, 0x33, R(1, 1)}, {2, 0x38, R(1, 2)}, {2, 0x3A, R(1, 1)}},
         "FD 01 02, 31 38 00, FD 02 01, 33 3A 00, FF 00 00"},
        {"a split into unequal parts", {{1, 0x31, R(1, 1)}, {2, 0x38, R(1, 3)}},
         "FD 01 03, 31 38 00, FD 02 01, 31 00 00, FD 03 02, FF 00 00"},
        {"zero and negative lengths place nothing", {{1, 0x31, R(0, 1)}, {1, 0x31, R(-1, 2)}}, "FF 00 00"},
    };
    for (const Case& c : cases) {
        auto m = Fresh();
        for (const Note& n : c.notes) m->AddNote(n.voice, n.pitch, n.length);
        EXPECT_EQ(Events(*m), c.events) << c.what;
        EXPECT_EQ(BrokenInvariant(*m), "") << c.what;
    }
}

TEST(AddNote, TwoVoiceWorkedExample) {
    auto m = Fresh();
    m->AddNote(1, 0x31, R(1, 1));
    m->AddNote(1, 0x33, R(2, 1));
    EXPECT_EQ(Events(*m), "31 00 00, FD 02 01, 33 00 00, FF 00 00");
    EXPECT_EQ(m->voice(1).position, 3);
    EXPECT_EQ(m->voice(1).chordLength, R(2, 1));

    m->AddNote(2, 0x38, R(1, 2));
    m->AddNote(2, 0x3A, R(1, 2));
    // Splits D, of length 2, into 1/2 and 3/2: 1/4 and 3/1 make the parts and 4/3 restores 2.
    m->AddNote(2, 0x3C, R(1, 2));
    EXPECT_EQ(Events(*m),
              "FD 01 02, 31 38 00, 31 3A 00, FD 02 01, FD 02 01, FD 01 04, 33 3C 00, FD 03 01, 33 00 00, "
              "FD 04 03, FF 00 00");
    EXPECT_EQ(m->voice(1).position, 10);
    EXPECT_EQ(m->voice(1).chordLength, R(2, 1));
    EXPECT_EQ(m->voice(2).position, 7);
    EXPECT_EQ(m->voice(2).chordLength, R(1, 2));

    // The run 2/1, 2/1, 1/4 has the product 1, so all three events go: voice 1 moves from 10 to 7
    // and voice 2 from 7 to 4.
    m->MergeScaleEvents(0);
    EXPECT_EQ(Events(*m), "FD 01 02, 31 38 00, 31 3A 00, 33 3C 00, FD 03 01, 33 00 00, FD 04 03, FF 00 00");
    EXPECT_EQ(m->voice(1).position, 7);
    EXPECT_EQ(m->voice(1).chordLength, R(2, 1));
    EXPECT_EQ(m->voice(2).position, 4);
    EXPECT_EQ(m->voice(2).chordLength, R(1, 2));
    EXPECT_EQ(BrokenInvariant(*m), "");
}

// Both ways a voice can end up between the two factors of a merged pair;
// its later notes must still fall on the right chords.
TEST(AddNote, VoicesBetweenMergedFactorsStayTrue) {
    {
        // Voice 1 stops just after the closing ScaleEvent of a split chord;
        // voice 2 then appends a note of a new length at that place.
        auto m = Fresh();
        m->ParseLine(1, "C", 2);
        m->ParseLine(2, "/GA*2/3B", 9);
        EXPECT_EQ(BrokenInvariant(*m), "");
        // Voice 1 stood between 2/1 and 1/3, which became a single 2/3. Its C of 1/3 fills B's
        // chord without a split only if its position and chordLength were adjusted together.
        m->ParseLine(1, "3C", 3);
        EXPECT_EQ(Events(*m), "FD 01 02, 31 38 00, 31 3A 00, FD 02 03, 31 3C 00, FF 00 00");
        EXPECT_EQ(BrokenInvariant(*m), "");
    }
    {
        // Voice 2 stops just before a ScaleEvent; voice 3 then splits the
        // chord before it in halves, whose closing 2/1 cancels that 1/2.
        auto m = Fresh();
        m->ParseLine(1, "C/D", 4);
        m->ParseLine(2, "C", 2);
        m->ParseLine(3, "/E", 3);
        // The 2/1 and 1/2 cancel, and voice 2, which stood between them with length 1, must now
        // hold 1/2.
        EXPECT_EQ(Events(*m), "FD 01 02, 31 31 35, 31 31 00, 33 00 00, FF 00 00");
        EXPECT_EQ(BrokenInvariant(*m), "");
        m->ParseLine(2, "/F", 3);
        EXPECT_EQ(Events(*m), "FD 01 02, 31 31 35, 31 31 00, 33 36 00, FF 00 00");
        EXPECT_EQ(BrokenInvariant(*m), "");
    }
}

}  // namespace
}  // namespace music

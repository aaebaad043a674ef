// What the library does beyond the limits the built-in tunes keep to: it
// refuses the edit, keeps the score and voices intact, and says why.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/music/fixture.hpp"
#include "music/invariants.hpp"

namespace music {
namespace {
using namespace testing;

struct Said {
    Problem problem;
    std::uint16_t column;
    std::string message;
};

std::vector<Said> DiagnosticsOf(const Music& m) {
    std::vector<Said> out;
    for (const Diagnostic& d : m.diagnostics().entries()) out.push_back({d.problem, d.column, Describe(d)});
    return out;
}

// Passes the length without a terminating zero, unlike the calls to Voice1 and Voice2 that count
// it; the parser accepts either.
void Parse(Music& m, std::uint8_t voice, const std::string& line) {
    m.ParseLine(voice, line.c_str(), static_cast<std::uint16_t>(line.size()));
}

TEST(Limits, DiagnosticsWordForWord) {
    struct Case {
        std::string line;
        Problem problem;
        std::uint16_t column;
        const char* message;
        Severity severity;
    };
    // Columns count from 0 and name the mark or note letter at fault, so uD# reports 1, the D, not
    // the accidental. Four times *9 gives 6561; the fifth would give 59049, above 32767, so column
    // 8 is reported. *9*9*4 is a valid duration of 324, but a ScaleEvent term holds at most 255,
    // so it is the note that is refused.
    const Case cases[] = {
        {"C x", Problem::UnknownCharacter, 2, "'x' is not part of the notation; skipped", Severity::Error},
        {std::string("C\x01"), Problem::UnknownCharacter, 1, "byte 0x01 is not part of the notation; skipped",
         Severity::Error},
        {"#C", Problem::StrayAccidental, 0, "'#' is an accidental only directly after a note letter; skipped",
         Severity::Error},
        {"C#b", Problem::StrayAccidental, 2, "'b' is an accidental only directly after a note letter; skipped",
         Severity::Error},
        {"C/0D", Problem::DivisorZero, 1, "'/0' divides by zero; the duration stays as it was", Severity::Error},
        {"C*0D", Problem::DurationZero, 1, "the duration becomes zero; the notes and rests after it add nothing",
         Severity::Warning},
        {"*9*9*9*9*9", Problem::DurationOutOfRange, 8,
         "this mark would take the duration beyond 32767 in numerator or denominator; ignored", Severity::Error},
        {"uE", Problem::PitchTooHigh, 1,
         "E of octave 5 (pitch 65) is too high: D of octave 5 (pitch 63) is the highest note; the note is left out",
         Severity::Error},
        {"uD#", Problem::PitchTooHigh, 1,
         "D# of octave 5 (pitch 64) is too high: D of octave 5 (pitch 63) is the highest note; the note is left out",
         Severity::Error},
        {"*9*9*4C", Problem::FactorTooLarge, 6,
         "this note needs a change of length by a factor with a term above 255 between chords; the note is left out",
         Severity::Error},
        {"Cb", Problem::CbIsRest, 0, "'Cb' is read as a rest, not as the B below", Severity::Warning},
    };
    for (const Case& c : cases) {
        auto m = Fresh();
        Parse(*m, 1, c.line);
        auto said = DiagnosticsOf(*m);
        ASSERT_EQ(said.size(), 1u) << c.line;
        EXPECT_EQ(said[0].problem, c.problem) << c.line;
        EXPECT_EQ(said[0].column, c.column) << c.line;
        EXPECT_EQ(said[0].message, c.message) << c.line;
        EXPECT_EQ(SeverityOf(c.problem), c.severity) << c.line;
        EXPECT_EQ(m->diagnostics().entries()[0].voice, 1);
        EXPECT_EQ(BrokenInvariant(*m), "") << c.line;
    }
}

TEST(Limits, RefusedMarksAndNotesLeaveTheVoiceAsItWas) {
    auto m = Fresh();
    Parse(*m, 1, "C/0D uE D Cb");
    // D keeps length 1; E (pitch 65) is left out without moving the octave
    // register; D after it is placed against the D before it; Cb rests.
    EXPECT_EQ(Events(*m), "31 00 00, 33 00 00, 3F 00 00, 00 00 00, FF 00 00");
    // Pitch is 12 * octave + class, so D is class 3: 0x33 is 4 * 12 + 3 and 0x3F is 5 * 12 + 3.
    // The class is still D's after the refused E and the rest.
    EXPECT_EQ(m->voice(1).lastPitchClass, 3);
    EXPECT_EQ(m->voice(1).octave, 5);
}

// Each length is in range by itself, 3^5 = 243 and 1/243, but their ratio has the term 243 * 243 =
// 59049. The refusal must leave no half-made split in voice 1's chord.
TEST(Limits, NoteWhoseChordLengthsLeaveTheRangeIsRefused) {
    auto m = Fresh();
    Parse(*m, 1, "*3*3*3*3*3C");
    const std::string before = Events(*m);
    Parse(*m, 2, "/3/3/3/3/3C");
    EXPECT_EQ(Events(*m), before);
    ASSERT_EQ(m->diagnostics().entries().size(), 1u);
    EXPECT_EQ(Describe(m->diagnostics().entries()[0]),
              "this note's length against the chords under it leaves the range of a length (terms up to 32767); "
              "the note is left out");
    EXPECT_EQ(m->voice(2).position, 0);
    EXPECT_EQ(BrokenInvariant(*m), "");
}

TEST(Limits, FullScoreTakesTwentyThousandEventsAndRefusesTheRest) {
    auto m = Fresh();
    // One note more than fits: the EndEvent needs the last of the 20001 slots, so 20000 chords go
    // in and the note at column 20000 is refused.
    Parse(*m, 1, std::string(MaxEvents, 'C'));
    EXPECT_EQ(m->score().count, MaxEvents - 1);
    EXPECT_EQ(m->diagnostics().errors(), 1u);
    EXPECT_EQ(DiagnosticsOf(*m)[0].message, "the score is full (20001 events); the note is left out");
    EXPECT_EQ(DiagnosticsOf(*m)[0].column, MaxEvents - 1);
    EXPECT_EQ(BrokenInvariant(*m), "");
    // Full now: nothing more goes in, a split included.
    const std::string before = Events(*m);
    // Voice 2 starts at 0, where a chord of length 1 already stands, so a note of 1/2 needs a
    // split and with it new events.
    Parse(*m, 2, "/C");
    EXPECT_EQ(Events(*m), before);
    EXPECT_EQ(m->voice(2).position, 0);
    EXPECT_EQ(BrokenInvariant(*m), "");
}

TEST(Limits, TickEventWithoutRoomIsRefusedAndTheScoreStays) {
    auto m = Fresh();
    Parse(*m, 1, std::string(MaxEvents - 1, 'C'));
    ASSERT_EQ(m->score().count, MaxEvents - 1);
    const std::string before = Events(*m);
    m->ClearDiagnostics();
    m->SetTickLength(100);
    EXPECT_EQ(Events(*m), before);
    // An insertion at 0 would have moved this voice up by one, so an unchanged position shows that
    // nothing was shifted.
    EXPECT_EQ(m->voice(1).position, MaxEvents - 1);
    ASSERT_EQ(DiagnosticsOf(*m).size(), 1u);
    EXPECT_EQ(DiagnosticsOf(*m)[0].problem, Problem::NoRoomForTickEvent);
    EXPECT_EQ(DiagnosticsOf(*m)[0].message,
              "the score is full (20001 events) and has no room for the tick event; the tick length is not "
              "set, so the score plays at the engine's own");
    EXPECT_EQ(SeverityOf(Problem::NoRoomForTickEvent), Severity::Error);
    EXPECT_EQ(BrokenInvariant(*m), "");

    // A TickEvent already there only takes the new value, full score or not.
    m = Fresh();
    m->SetTickLength(100);
    // The TickEvent and 19999 chords make 20000 events before the EndEvent, so the score is full
    // again.
    Parse(*m, 1, std::string(MaxEvents - 2, 'C'));
    ASSERT_EQ(m->score().count, MaxEvents - 1);
    m->ClearDiagnostics();
    m->SetTickLength(0x0203);
    EXPECT_EQ(Events(*m).substr(0, 10), "FE 03 02, ");
    EXPECT_EQ(m->diagnostics().entries().size(), 0u);
}

// A split inserts three events when its parts are equal and four otherwise;
// a note fits exactly when that many are left.
TEST(Limits, SplitAtTheLimitIsPlacedWholeOrRefusedWhole) {
    struct Case {
        const char* line;
        std::uint16_t chordsBefore;  // voice 1's notes before the TickEvent
        bool fits;
    };
    // With MaxEvents 20001, the first row lays 19996 chords plus the TickEvent, count 19997, and
    // three more reach the highest count, 20000. /C adds a chord and two ScaleEvents; 3C, a third,
    // also needs a factor between its parts of 1/3 and 2/3, which makes four.
    const Case cases[] = {
        {"/C", MaxEvents - 5, true},   // three left, three needed
        {"/C", MaxEvents - 4, false},  // two left
        {"3C", MaxEvents - 6, true},   // four left, four needed
        {"3C", MaxEvents - 5, false},  // three left
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.line) + " after " + std::to_string(c.chordsBefore);
        auto m = Fresh();
        // Voice 2 must have a note before SetTickLength, or its next one would log AfterTickLength
        // and spoil the check for no entries.
        Parse(*m, 2, "C");
        Parse(*m, 1, std::string(c.chordsBefore, 'C'));
        m->SetTickLength(5);
        const std::string before = Events(*m);
        const VoiceState voice2 = m->voice(2);
        m->ClearDiagnostics();
        Parse(*m, 2, c.line);
        EXPECT_EQ(BrokenInvariant(*m), "") << what;
        if (c.fits) {
            EXPECT_EQ(m->score().count, MaxEvents - 1) << what;
            EXPECT_EQ(m->diagnostics().entries().size(), 0u) << what;
            // From 2, behind the TickEvent and the first chord, the voice passes the new
            // ScaleEvent at 2 and the first part at 3.
            EXPECT_EQ(m->voice(2).position, 4) << what;
        } else {
            EXPECT_EQ(Events(*m), before) << what;
            EXPECT_EQ(m->voice(2).position, voice2.position) << what;
            EXPECT_EQ(m->voice(2).chordLength, voice2.chordLength) << what;
            ASSERT_EQ(m->diagnostics().entries().size(), 1u) << what;
            EXPECT_EQ(m->diagnostics().entries()[0].problem, Problem::ScoreFull) << what;
        }
    }
}

TEST(Limits, EqualSplitTakesTheLastThreeEvents) {
    auto m = Fresh();
    m->Voice2("C", 2);
    const std::string line = std::string(MaxEvents - 5, 'C');
    m->Voice1(line.c_str(), static_cast<std::uint16_t>(line.size() + 1));
    m->SetTickLength(5);
    ASSERT_EQ(m->score().count, MaxEvents - 4);
    m->Voice2("/C", 3);
    EXPECT_EQ(m->score().count, MaxEvents - 1);
    // Eight events of 10 characters each, separator included. The closing 2/1 gives the chords
    // after the split their length of 1 again.
    EXPECT_EQ(Events(*m).substr(0, 80),
              "FE 05 00, 31 31 00, FD 01 02, 31 31 00, 31 00 00, FD 02 01, 31 00 00, 31 00 00, ");
    EXPECT_EQ(m->voice(2).position, 4);
    EXPECT_EQ(m->voice(2).chordLength, R(1, 2));
    EXPECT_EQ(m->diagnostics().entries().size(), 0u);
    EXPECT_EQ(BrokenInvariant(*m), "");
}

TEST(Limits, ARefusalHoldsOnlyWhileTheScoreStaysAsItWas) {
    auto m = Fresh();
    Parse(*m, 1, std::string(MaxEvents - 3, 'C'));  // two events left, a split needs three
    Parse(*m, 2, "/CC");
    EXPECT_EQ(m->diagnostics().errors(), 2u);  // each note is reported, the second without a walk
    // Room again: the same note now fits.
    for (int i = 0; i < 3; ++i) m->DeleteEvent(static_cast<std::uint16_t>(m->score().count - 1));
    const std::uint16_t before = m->score().count;
    // The half length set by the slash in the earlier line still holds, which is why this plain C
    // splits a chord and adds three events.
    Parse(*m, 2, "C");
    EXPECT_EQ(m->diagnostics().errors(), 2u);
    EXPECT_EQ(m->score().count, before + 3);
    EXPECT_EQ(BrokenInvariant(*m), "");
}

TEST(Limits, LogKeepsTheFirstAndCountsTheRest) {
    auto m = Fresh();
    Parse(*m, 1, std::string(100, 'x'));
    EXPECT_EQ(m->diagnostics().entries().size(), DiagnosticLog::Capacity);
    EXPECT_EQ(m->diagnostics().dropped(), 100 - DiagnosticLog::Capacity);
    // The error count includes dropped entries, so a full log does not hide how much went wrong.
    EXPECT_EQ(m->diagnostics().errors(), 100u);
}

// With count 0, an index of 3 or 5 lies outside the score and must change nothing. PutScale and
// SplitChord report a refusal by returning false and leave the events alone.
TEST(Limits, PrimitivesRefuseWhatWouldBreakTheScore) {
    auto m = Fresh();
    m->DeleteEvent(0);  // the EndEvent stays
    m->InsertEvent(5);  // beyond count
    m->MergeScaleEvents(3);
    EXPECT_EQ(Events(*m), "FF 00 00");
    Lay(*m, {Chord(1)});
    EXPECT_FALSE(m->PutScale(0, R(1, 1), R(1, 256)));  // a term above 255
    EXPECT_FALSE(m->SplitChord(0, R(1, 1), R(1, 1)));  // first must be shorter than whole
    EXPECT_EQ(Events(*m), "01 00 00, FF 00 00");
}

}  // namespace
}  // namespace music

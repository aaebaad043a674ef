/*
 * Runs ParseLine over short note texts and checks both the chords it places and the state it
 * leaves in the voice. The table test seeds a fresh Music with an octave, a last pitch class and a
 * duration, parses one line, and compares NotesOf's text, which folds scale events into plain
 * durations. The other tests cover where a line ends, octave marks at their bounds, and state
 * carried from one line to the next. Pitches are 12 * octave + pitch class with C as 1, so C in
 * octave 4 is 49.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/music/fixture.hpp"

namespace music {
namespace {
using namespace testing;

// The notes of a voice that had the score to itself, read back from its
// chords: "37 3/2" per note, "rest 1/27" per rest, separated by "; ".
std::string NotesOf(const Music& m, std::uint8_t voice) {
    std::string out;
    Rational length = One();
    for (std::uint16_t i = 0; i < m.score().count; ++i) {
        const ScoreEvent& e = m.score().events[i];
        if (IsScale(e)) {
            // A scale event places no note; it multiplies the length of the chords after it, so
            // 3/2 followed by 1/3 leaves 1/2. The result is dereferenced unchecked, so a test line
            // must keep this running product within TryMul's range.
            length = *TryMul(length, FactorOf(e));
            continue;
        }
        // Voices count from 1, bytes from 0. Anything that is not a scale event is read as a chord
        // here, so a score with tick events would give false pitches.
        const std::uint8_t p = e.byte[voice - 1];
        if (!out.empty()) out += "; ";
        out += (p ? std::to_string(p) : "rest") + " " + std::to_string(length.num) + "/" + std::to_string(length.den);
    }
    return out;
}

void Parse(Music& m, std::uint8_t voice, const char* line) {
    // The count takes in the closing NUL, so even an empty line is passed with count 1.
    m.ParseLine(voice, line, static_cast<std::uint16_t>(std::strlen(line) + 1));
}

TEST(ParseLine, WorkedExamples) {
    struct Case {
        const char* line;
        // The last pitch class includes the accidental but does not move the octave: B# in octave
        // 2 is class 13, and 24 + 13 = 37.
        std::uint8_t octave, lastPitchClass;
        Rational duration;
        const char* notes;
        std::uint8_t octaveAfter, lastAfter;
        Rational durationAfter;
    };
    // Octave marks apply first, then the note goes to the octave nearest the last pitch class; a
    // last class of 0 means no earlier note, so the octave stands. In the third case d lowers 3 to
    // 2, but the C above G is nearer than the one below, which brings back 3 and pitch 37. A mark
    // takes one digit directly after it, a lone * doubles, and a digit without a mark divides: *33
    // is 3 / 3.
    const Case cases[] = {
        {"dd", 4, 0, R(1, 1), "", 2, 0, R(1, 1)},
        {"CCC  *3/2C/3CDE", 3, 0, R(1, 1), "37 1/1; 37 1/1; 37 1/1; 37 3/2; 37 1/2; 39 1/2; 41 1/2", 3, 5, R(1, 2)},
        {"Gd*8/9C/8R*8C/8R*9", 3, 6, R(1, 3), "44 1/3; 37 8/27; rest 1/27; 37 8/27; rest 1/27", 3, 1, R(1, 3)},
        {"dDuAuF#EF#dAuF#dA", 4, 0, R(1, 1),
         "39 1/1; 46 1/1; 55 1/1; 53 1/1; 55 1/1; 46 1/1; 55 1/1; 46 1/1", 3, 10, R(1, 1)},
        {"u***D", 4, 8, R(1, 1), "63 8/1", 5, 3, R(8, 1)},
        {"EdGuEDdG#uDCAC", 3, 6, R(1, 3),
         "41 1/3; 32 1/3; 41 1/3; 39 1/3; 33 1/3; 39 1/3; 37 1/3; 34 1/3; 37 1/3", 3, 1, R(1, 3)},
        {"RFE  *3/2FR      *2R    R/3", 2, 0, R(1, 1),
         "rest 1/1; 30 1/1; 29 1/1; 30 3/2; rest 3/2; rest 3/1; rest 3/1", 2, 6, R(1, 1)},
        // Marks and their digits.
        {"*EDR", 4, 0, R(1, 1), "53 2/1; 51 2/1; rest 2/1", 4, 3, R(2, 1)},
        {"* 3C", 4, 0, R(1, 1), "49 2/3", 4, 1, R(2, 3)},
        {"*33C", 4, 0, R(1, 1), "49 1/1", 4, 1, R(1, 1)},
        {"/3C3C", 4, 0, R(1, 1), "49 1/3; 49 1/9", 4, 1, R(1, 9)},
        {"C*", 4, 0, R(1, 1), "49 1/1", 4, 1, R(2, 1)},
        // Octaves: first note, rests, bounds, accidentals.
        {"C", 4, 0, R(1, 1), "49 1/1", 4, 1, R(1, 1)},
        {"dC", 4, 0, R(1, 1), "37 1/1", 3, 1, R(1, 1)},
        {"GRC", 4, 0, R(1, 1), "56 1/1; rest 1/1; 61 1/1", 5, 1, R(1, 1)},
        {"ddddddC", 4, 0, R(1, 1), "1 1/1", 0, 1, R(1, 1)},
        {"uuuuuuuuuudddddd", 4, 0, R(1, 1), "", 2, 0, R(1, 1)},
        {"BbBbBb", 3, 0, R(1, 1), "47 1/1; 47 1/1; 47 1/1", 3, 11, R(1, 1)},
        {"CB#", 3, 0, R(1, 1), "37 1/1; 37 1/1", 2, 13, R(1, 1)},
        {"Ed", 4, 0, R(1, 1), "53 1/1", 3, 5, R(1, 1)},
        {"", 4, 0, R(1, 1), "", 4, 0, R(1, 1)},
    };
    for (const Case& c : cases) {
        auto m = Fresh();
        VoiceState& v = m->voice(1);
        v.octave = c.octave;
        v.lastPitchClass = c.lastPitchClass;
        v.duration = c.duration;
        Parse(*m, 1, c.line);
        EXPECT_EQ(NotesOf(*m, 1), c.notes) << '"' << c.line << '"';
        EXPECT_EQ(v.octave, c.octaveAfter) << '"' << c.line << '"';
        EXPECT_EQ(v.lastPitchClass, c.lastAfter) << '"' << c.line << '"';
        EXPECT_EQ(v.duration, c.durationAfter) << '"' << c.line << '"';
        std::size_t problems = 0;
        // Two cases push the octave past a bound on purpose, so that warning is left out of the
        // count.
        for (const Diagnostic& d : m->diagnostics().entries())
            problems += d.problem == Problem::OctaveMarkIgnored ? 0 : 1;
        EXPECT_EQ(problems, 0u) << '"' << c.line << '"';
    }
}

TEST(ParseLine, AnOctaveMarkAtItsBoundIsReported) {
    auto m = Fresh();
    // Columns count from 0. Four d's take octave 4 to 0, so those at 4 and 5 have no effect; after
    // C at 6, eight u's reach octave 8 at column 14, which leaves 15 and 16.
    Parse(*m, 1, "ddddddCuuuuuuuuuuR");
    std::string said;
    for (const Diagnostic& d : m->diagnostics().entries())
        said += std::to_string(d.column) + " " + Describe(d) + "; ";
    EXPECT_EQ(said,
              "4 'd' at octave 0, the lowest, is ignored; 5 'd' at octave 0, the lowest, is ignored; "
              "15 'u' at octave 8, the highest, is ignored; 16 'u' at octave 8, the highest, is ignored; ");
    EXPECT_EQ(SeverityOf(Problem::OctaveMarkIgnored), Severity::Warning);
}

TEST(ParseLine, LineEndsAtNulOrCount) {
    // Nothing behind the count is read: the '#' after the array is not an accidental.
    const char withSharp[] = "CD#";
    auto a = Fresh();
    a->ParseLine(1, withSharp, 2);
    EXPECT_EQ(NotesOf(*a, 1), "49 1/1; 51 1/1");

    // With or without a trailing NUL, and with text behind an inner NUL.
    const char plain[] = {'C', 'E', 'G'};
    const char nul[] = "CEG";
    const char inner[] = "CEG\0AB";
    auto b = Fresh(), c = Fresh(), d = Fresh();
    b->ParseLine(1, plain, 3);
    // sizeof counts the closing NUL: 4 bytes here, 7 on the next line.
    c->ParseLine(1, nul, sizeof nul);
    d->ParseLine(1, inner, sizeof inner);
    EXPECT_EQ(Events(*b), Events(*c));
    EXPECT_EQ(Events(*b), Events(*d));

    const char one[1] = {'d'};
    auto e = Fresh();
    e->ParseLine(1, one, 1);
    EXPECT_EQ(e->voice(1).octave, 3);
    EXPECT_EQ(Events(*e), "FF 00 00");
    e->ParseLine(1, nul, 0);
    EXPECT_EQ(Events(*e), "FF 00 00");
}

TEST(ParseLine, DurationsAndOctavesCarryAcrossLines) {
    auto m = Fresh();
    m->voice(1).duration = R(3, 1);
    // C is placed before /3 is read and keeps 3/1; the division then leaves 1/1 for the next line.
    Parse(*m, 1, "C/3");
    Parse(*m, 1, "E");
    EXPECT_EQ(NotesOf(*m, 1), "49 3/1; 53 1/1");
}

TEST(ParseLine, ZeroDurationPlacesNothingButKeepsOctaves) {
    auto m = Fresh();
    // D and G have length 0 and leave no event, yet d lowers the octave to 3 and A is still placed
    // relative to G. The zero duration lasts into the second line.
    Parse(*m, 1, "C*0DdG");
    Parse(*m, 1, "A");
    EXPECT_EQ(NotesOf(*m, 1), "49 1/1");
    EXPECT_EQ(m->voice(1).octave, 3);
    EXPECT_EQ(m->voice(1).lastPitchClass, 10);
}

}  // namespace
}  // namespace music

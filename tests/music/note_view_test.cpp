#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "music/chord_walk.hpp"
#include "music/invariants.hpp"
#include "music/note_view.hpp"
#include "synth/timeline.hpp"
#include "tests/music/fixture.hpp"
#include "tunes/tunes.hpp"

namespace music {
namespace {
using namespace testing;

WideRational W(std::int64_t n, std::int64_t d) { return {n, d}; }

// A note as "pitch start+length [first,end)", e.g. "31 0+1 [0,2)".
std::string Say(const Note& n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%02X %lld/%lld+%lld/%lld [%u,%u)", n.pitch, static_cast<long long>(n.start.num),
                  static_cast<long long>(n.start.den), static_cast<long long>(n.length.num),
                  static_cast<long long>(n.length.den), unsigned{n.firstChord}, unsigned{n.endChord});
    return buf;
}

std::vector<std::string> Said(const NoteView& view, std::uint8_t voice) {
    std::vector<std::string> out;
    for (const Note& n : view.notes(voice)) out.push_back(Say(n));
    return out;
}

// A Music with a recorder set before the first line.
struct Recorded {
    std::unique_ptr<Music> music = Fresh();
    NoteRecorder notes;
    Recorded() { music->SetNoteObserver(&notes); }
    void Line(std::uint8_t voice, const std::string& text) {
        music->ParseLine(voice, text.c_str(), static_cast<std::uint16_t>(text.size()));
    }
    NoteView View() const { return NoteView(music->score(), notes.notes()); }
};

TEST(ChordWalk, EachChordWithItsOrdinalAndExactLength) {
    auto m = Fresh();
    Lay(*m, {{{TickEvent, 100, 0}}, Scale(1, 2), Chord(1), Chord(2), Scale(3, 1), Chord(3), Scale(4, 3)});
    std::vector<std::string> seen;
    for (const ChordStep& c : Chords(m->score()))
        seen.push_back(std::to_string(c.index) + ":" + std::to_string(c.ordinal) + " " +
                       std::to_string(c.length.num) + "/" + std::to_string(c.length.den) + (c.exact ? "" : "?"));
    EXPECT_EQ(seen, (std::vector<std::string>{"2:0 1/2", "3:1 1/2", "5:2 3/2"}));
}

TEST(ChordWalk, ProductsBeyondSixtyFourBitsAreMarkedNotCrashed) {
    auto m = Fresh();
    // 255^8 is above 2^63.
    Lay(*m, {Chord(1), Scale(255, 1), Scale(255, 1), Scale(255, 1), Scale(255, 1), Scale(255, 1), Scale(255, 1),
             Scale(255, 1), Chord(2), Scale(255, 1), Chord(3)});
    std::vector<bool> exact;
    for (const ChordStep& c : Chords(m->score())) exact.push_back(c.exact);
    EXPECT_EQ(exact, (std::vector<bool>{true, true, false}));
}

TEST(NoteView, TwoVoiceWorkedExample) {
    Recorded r;
    r.Line(1, "C*2D");
    r.Line(2, "/GAB");
    ASSERT_EQ(Events(*r.music),
              "FD 01 02, 31 38 00, 31 3A 00, 33 3C 00, FD 03 01, 33 00 00, FD 04 03, FF 00 00");
    const NoteView view = r.View();
    EXPECT_TRUE(view.exact());
    EXPECT_TRUE(view.matchesScore());
    EXPECT_EQ(view.chordCount(), 4);
    EXPECT_EQ(view.scoreLength(), W(3, 1));
    EXPECT_EQ(Said(view, 1), (std::vector<std::string>{"31 0/1+1/1 [0,2)", "33 1/1+2/1 [2,4)"}));
    EXPECT_EQ(Said(view, 2), (std::vector<std::string>{"38 0/1+1/2 [0,1)", "3A 1/2+1/2 [1,2)", "3C 1/1+1/2 [2,3)"}));
    EXPECT_TRUE(view.notes(3).empty());
    EXPECT_EQ(view.voiceEnd(1), W(3, 1));
    EXPECT_EQ(view.voiceEnd(2), W(3, 2));
    // The placed notes say where in their line they were read.
    ASSERT_EQ(r.notes.notes().size(), 5u);
    EXPECT_EQ(r.notes.notes()[1].column, 3);
    EXPECT_EQ(r.notes.notes()[4].column, 3);
}

TEST(NoteView, RepeatedNotesStayApartAndASplitChordStaysOneNote) {
    Recorded r;
    r.Line(1, "CC*2C");  // two notes of one pitch, then a held one
    r.Line(2, "FFFF");   // cuts the held C in two
    const NoteView view = r.View();
    EXPECT_TRUE(view.matchesScore());
    EXPECT_EQ(Said(view, 1), (std::vector<std::string>{"31 0/1+1/1 [0,1)", "31 1/1+1/1 [1,2)", "31 2/1+2/1 [2,4)"}));
    ASSERT_EQ(view.notes(2).size(), 4u);
    EXPECT_EQ(Say(view.notes(2)[2]), "36 2/1+1/1 [2,3)");
    EXPECT_EQ(Say(view.notes(2)[3]), "36 3/1+1/1 [3,4)");
}

TEST(NoteView, RestsAreNotNotesButTakeTheirTime) {
    Recorded r;
    r.Line(1, "CRR/D");
    const NoteView view = r.View();
    EXPECT_EQ(Said(view, 1), (std::vector<std::string>{"31 0/1+1/1 [0,1)", "33 3/1+1/2 [3,4)"}));
    EXPECT_EQ(view.notes(1)[1].ordinal, 3u);  // the rests count among the placed notes
    ASSERT_EQ(r.notes.notes().size(), 4u);
    EXPECT_TRUE(r.notes.notes()[1].rest());
}

TEST(NoteView, OnlyPlacedNotesAreRecorded) {
    Recorded r;
    r.Line(1, "C uE *9*9*4C");  // too high: never placed; a factor above 255: refused
    r.music->AddNote(1, 0x31, R(0, 1));  // zero length places nothing
    r.music->AddNote(1, 0x33, R(1, 1));
    ASSERT_EQ(r.notes.notes().size(), 2u);
    EXPECT_EQ(r.notes.notes()[1].pitch, 0x33);
    EXPECT_EQ(r.notes.notes()[1].column, 0);  // not read from a line
    EXPECT_EQ(Said(r.View(), 1), (std::vector<std::string>{"31 0/1+1/1 [0,1)", "33 1/1+1/1 [1,2)"}));
}

// A note keeps the accidental it was written with, so that its name is
// spelled as the notation spells it; the score's bytes are the same either way.
TEST(NoteView, NotesAreNamedAsTheyAreSpelled) {
    Recorded flats, sharps;
    flats.Line(1, "ddBbDbEbFbCbE#B#C");
    sharps.Line(1, "ddA#C#D#E R F C C");
    EXPECT_EQ(std::memcmp(flats.music->score().events.data(), sharps.music->score().events.data(), ScoreBytes), 0);
    const auto names = [](const Recorded& r) {
        std::vector<std::string> out;
        const NoteView view = r.View();
        for (const Note& n : view.notes(1)) out.push_back(NoteName(n.pitch, n.accidental));
        return out;
    };
    // Cb is a rest; B#2 is the pitch of C3, named from its letter's octave.
    EXPECT_EQ(names(flats), (std::vector<std::string>{"Bb2", "Db3", "Eb3", "Fb3", "E#3", "B#2", "C3"}));
    EXPECT_EQ(names(sharps), (std::vector<std::string>{"A#2", "C#3", "D#3", "E3", "F3", "C3", "C3"}));
    // Placed directly, a note has no spelling: sharps, as PitchName gives.
    flats.music->AddNote(1, 35, R(1, 1));
    EXPECT_EQ(flats.notes.notes().back().accidental, Accidental::None);
    EXPECT_EQ(NoteName(35, Accidental::None), "A#2");
}

TEST(NoteView, NotesThatDoNotFitTheScoreAreSaidSo) {
    Recorded r;
    r.Line(1, "CD");
    r.music->score().events[1].byte[0] = 0x34;  // by hand: another pitch
    const NoteView changed = r.View();
    EXPECT_FALSE(changed.matchesScore());
    ASSERT_EQ(changed.notes(1).size(), 2u);
    EXPECT_EQ(Say(changed.notes(1)[1]), "33 1/1+1/1 [1,1)");

    const PlacedNote tooLong[] = {{1, 0x31, R(3, 2), 0}};
    EXPECT_FALSE(NoteView(r.music->score(), tooLong).matchesScore());
}

// Each voice of each built-in tune: its notes cover chords that carry their
// pitch and last exactly as long; between them the voice rests; and the
// notes and rests end where the voice's place in the score says.
TEST(NoteView, BuiltInTunes) {
    struct Case {
        const char* tune;
        std::size_t notes[MaxVoices];
    };
    // The note letters in each voice's lines, repeats counted: no note of
    // the tunes is refused, and none is a 'Cb'.
    const Case cases[] = {{"trio", {320, 202, 116}}, {"solo", {655, 0, 0}}, {"duet", {268, 190, 0}}};
    for (const Case& c : cases) {
        Recorded r;
        tunes::FindTune(c.tune)->build(*r.music);
        const NoteView view = r.View();
        ASSERT_TRUE(view.exact() && view.matchesScore()) << c.tune;
        std::vector<ChordStep> chords;
        for (const ChordStep& s : Chords(r.music->score())) chords.push_back(s);
        ASSERT_EQ(view.chordCount(), chords.size());
        for (std::uint8_t v = 1; v <= MaxVoices; ++v) {
            const std::string what = std::string(c.tune) + " voice " + std::to_string(v);
            EXPECT_EQ(view.notes(v).size(), c.notes[v - 1]) << what;
            std::size_t next = 0;  // the first chord not yet accounted for
            WideRational sounding{};
            for (const Note& n : view.notes(v)) {
                for (; next < n.firstChord; ++next) ASSERT_EQ(r.music->score().events[chords[next].index].byte[v - 1], 0);
                WideRational covered{};
                for (; next < n.endChord; ++next) {
                    ASSERT_EQ(r.music->score().events[chords[next].index].byte[v - 1], n.pitch) << what;
                    covered = *TryAdd(covered, chords[next].length);
                }
                EXPECT_EQ(covered, n.length) << what;
                sounding = *TryAdd(sounding, n.length);
            }
            // What the voice's chords below its position last, and of that
            // what it sounds: the view's notes must add up to both.
            WideRational total{}, withPitch{};
            for (const ChordStep& s : chords) {
                if (s.index >= r.music->voice(v).position) break;
                total = *TryAdd(total, s.length);
                if (r.music->score().events[s.index].byte[v - 1] != 0) withPitch = *TryAdd(withPitch, s.length);
            }
            EXPECT_EQ(sounding, withPitch) << what;
            EXPECT_EQ(view.voiceEnd(v), total) << what;
        }
    }
}

// With a Timeline, a note's chords give its samples exactly.
TEST(NoteView, ChordOrdinalsIndexTheTimeline) {
    const tunes::Tune* tune = tunes::FindTune("trio");
    Recorded r;
    tune->build(*r.music);
    const NoteView view = r.View();
    const synth::Timeline timeline = synth::MakeTimeline(
        tune->engine, reinterpret_cast<const std::uint8_t*>(r.music->score().events.data()), ScoreBytes);
    ASSERT_EQ(timeline.chords.size(), view.chordCount());
    for (std::uint8_t v = 1; v <= MaxVoices; ++v)
        for (const Note& n : view.notes(v)) {
            const synth::TimedChord& first = timeline.chords[n.firstChord];
            const synth::TimedChord& last = timeline.chords[n.endChord - 1];
            EXPECT_EQ(first.pitch[v - 1], n.pitch);
            EXPECT_EQ(last.pitch[v - 1], n.pitch);
            EXPECT_GT(last.start + last.samples, first.start);
            const std::optional<synth::Timeline::Span> span = timeline.SamplesOf(n);
            ASSERT_TRUE(span);
            EXPECT_EQ(span->first, first.start);
            EXPECT_EQ(span->end, last.start + last.samples);
        }
    // A note whose chords are not known, or lie past the last, has none.
    EXPECT_FALSE(timeline.SamplesOf(Note{1, 1, 0, {}, {}, 3, 3}));
    EXPECT_FALSE(timeline.SamplesOf(Note{1, 1, 0, {}, {}, 0, static_cast<std::uint16_t>(timeline.chords.size() + 1)}));
}

}  // namespace
}  // namespace music

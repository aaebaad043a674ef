#pragma once
// A score seen as the notes its notation wrote, for the tools that show or
// export a tune (MIDI, a piano roll, `speaker info`, a live view, a web
// page). The score alone cannot tell two notes of the same pitch in a row
// from one held note, so the view joins it with the notes the library
// placed, as a NoteRecorder heard them. Unlike Music, these allocate.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/note_observer.hpp"
#include "music/rational.hpp"
#include "music/score.hpp"

namespace music {

// Keeps every placed note, in the order placed. Set it on a Music before
// the first line:
//   NoteRecorder notes;
//   music.SetNoteObserver(&notes);
class NoteRecorder final : public NoteObserver {
public:
    void NotePlaced(const PlacedNote& note) override { notes_.push_back(note); }
    std::span<const PlacedNote> notes() const { return notes_; }
    void Clear() { notes_.clear(); }

private:
    std::vector<PlacedNote> notes_;
};

// One sounding note. Rests are not notes, but they take their time: a note
// after a rest starts where the rest ended.
struct Note {
    std::uint8_t voice;         // 1..3
    std::uint8_t pitch;         // the score's Pitch byte; never 0
    std::uint32_t ordinal;      // among its voice's placed notes and rests, from 0, in the order placed
    WideRational start;         // base ticks from the score's start
    WideRational length;        // base ticks
    std::uint16_t firstChord;   // the chords it covers, as chord ordinals (ChordStep::ordinal):
    std::uint16_t endChord;     //   firstChord up to, not including, endChord
    Accidental accidental = Accidental::None;  // as written (PlacedNote::accidental)
};

// A note's name as its notation spells it: "Bb2" for a B flat, "A#2" for
// an A sharp of the same pitch, "E#4" and "B#3" as written (the octave is
// its letter's). Without an accidental, the name PitchName gives.
std::string NoteName(std::uint8_t pitch, Accidental accidental);

class NoteView {
public:
    // `placed`: every note and rest placed into `score`, in the order
    // placed (a NoteRecorder's notes()). Notes are matched to chords by
    // their lengths; each voice's notes follow each other in time.
    NoteView(const Score& score, std::span<const PlacedNote> placed);

    // A voice's notes in time order; voice 1..3, anything else gives none.
    std::span<const Note> notes(std::uint8_t voice) const;
    // Where the voice's last placed note or rest ends, in base ticks.
    WideRational voiceEnd(std::uint8_t voice) const;
    // The score's chords, and how long they last together in base ticks.
    std::uint16_t chordCount() const { return chordCount_; }
    WideRational scoreLength() const { return scoreLength_; }

    // False when a time would leave 64-bit terms (far beyond anything the
    // library builds from real tunes). A note whose start cannot be held
    // has start 0; one whose chords cannot be measured, and every later note
    // of its voice, has no chords (firstChord = endChord). Pitch, ordinal
    // and length always hold.
    bool exact() const { return exact_; }
    // False when the placed notes do not fit the score: a chord carries
    // another pitch, a note ends inside a chord or beyond the last one (the
    // score was changed by hand, or notes were placed before the recorder
    // was set). From the first misfit on, the voice's notes have no chords.
    bool matchesScore() const { return matches_; }

private:
    std::array<std::vector<Note>, MaxVoices> notes_;
    std::array<WideRational, MaxVoices> voiceEnd_{};
    std::uint16_t chordCount_ = 0;
    WideRational scoreLength_{};
    bool exact_ = true;
    bool matches_ = true;
};

}  // namespace music

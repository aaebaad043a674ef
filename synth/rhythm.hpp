#pragma once
// A score's rhythm: where each note lies in base ticks, as the lengths were
// written (no tick length or speed enters), and the bar its note starts
// show. The piano roll draws its bar lines by that bar and a MIDI file
// writes it as its time signature, so the picture, `speaker export` and the
// web page all tell the same one.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "music/note_observer.hpp"
#include "music/score.hpp"
#include "synth/timeline.hpp"
#include "synth/traits.hpp"

namespace synth {

// One note in base ticks: a repeated note is two notes.
struct TickNote {
    std::uint8_t voice = 1;  // 1..3
    std::uint8_t pitch = 0;  // 1..63
    double startTicks = 0;   // from the start of the tune
    double ticks = 0;        // its length
    std::uint32_t firstChord = 0;  // ordinal of the first chord it sounds in
    std::uint32_t chords = 1;      // how many chords it covers
    music::Accidental accidental = music::Accidental::None;  // as written
};

struct Rhythm {
    std::vector<TickNote> notes;     // by voice, then in order of time
    std::vector<double> chordTicks;  // start of each chord the engine sounds
    double totalTicks = 0;           // every chord of the score, end to end
    // Base ticks a bar, where the rhythm shows one (see InferBar).
    std::optional<int> barTicks;
};

// The notes of `score` in base ticks. `timeline`: the same score as an
// engine plays it, which tells which chords sound (its chord count and
// pitches; its samples take no part). `placed`: the notes as the library
// placed them (a music::NoteRecorder's), so that a repeated note stays two
// notes; without them, or when they do not fit the score (a score changed
// by hand), a voice's chords of one pitch in a row are taken for one note.
Rhythm RhythmOf(const music::Score& score, const Timeline& timeline, std::span<const music::PlacedNote> placed);

// RhythmOf(...).barTicks for the score as `engine` plays it.
std::optional<int> BarOf(const music::Score& score, EngineKind engine, std::span<const music::PlacedNote> placed);

// The bar length in base ticks that the note starts give, or none. Of 2, 3
// and 4 base ticks, the one whose bar starts nearly all hold a note start
// and carry clearly more (longer notes, fewer repeated ones) than the ticks
// between them; none when no length stands out (a tune of even notes).
// `notes` by voice, then in order of time.
std::optional<int> InferBar(std::span<const TickNote> notes, double totalTicks);

}  // namespace synth

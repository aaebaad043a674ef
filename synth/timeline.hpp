#pragma once
// When each chord of a score sounds, worked out from the events alone: the
// same walk and tick arithmetic as a play, without running the samples.
// For displays (what is sounding now) and for the length of a tune.
#include <cstdint>
#include <optional>
#include <vector>

#include "music/note_view.hpp"

#include "synth/traits.hpp"

namespace synth {

struct TimedChord {
    std::uint64_t start;    // first sample
    std::uint32_t samples;  // how many it plays
    std::uint8_t pitch[3];
    // How each voice's note here was written (Bb or A#), once SpellChords
    // has been told; None before.
    music::Accidental accidental[3]{};
};

struct Timeline {
    std::vector<TimedChord> chords;
    std::uint64_t totalSamples = 0;
    // The chord sounding at `sample`, or nullptr before the first or after the last.
    const TimedChord* At(std::uint64_t sample) const;
    // The samples a note of a music::NoteView sounds in, those of its chords:
    // from `first` up to, not including, `end`. None for a note whose chords
    // are not known, or lie past the last.
    struct Span {
        std::uint64_t first, end;
    };
    std::optional<Span> SamplesOf(const music::Note& note) const;
};

// tickLength: the engine's value when the play starts (StartTickLength
// after its initialisation; the built scores set their own with a TickEvent).
Timeline MakeTimeline(EngineKind kind, const std::uint8_t* score, std::uint16_t size,
                      std::uint16_t tickLength = StartTickLength);

// Marks each chord with the accidentals its notes were written with, from
// a view of the same score; nothing where the view does not fit it.
void SpellChords(Timeline& timeline, const music::NoteView& view);

}  // namespace synth

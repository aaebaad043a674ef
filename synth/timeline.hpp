#pragma once
// When each chord of a score sounds, worked out from the events alone: the
// same walk and tick arithmetic as a play, without running the samples.
// For displays (what is sounding now) and for the length of a tune.
#include <cstdint>
#include <vector>

#include "synth/traits.hpp"

namespace synth {

struct TimedChord {
    std::uint64_t start;    // first sample
    std::uint32_t samples;  // how many it plays
    std::uint8_t pitch[3];
};

struct Timeline {
    std::vector<TimedChord> chords;
    std::uint64_t totalSamples = 0;
    // The chord sounding at `sample`, or nullptr before the first or after the last.
    const TimedChord* At(std::uint64_t sample) const;
};

// tickLength: the engine's value when the play starts (100 after its
// initialisation; the built scores set their own with a TickEvent).
Timeline MakeTimeline(EngineKind kind, const std::uint8_t* score, std::uint16_t size,
                      std::uint16_t tickLength = 100);

}  // namespace synth

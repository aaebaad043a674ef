#pragma once
// Renders the speaker from its level changes (synth/level_changes.hpp)
// instead of its edges: the same output as BlepRenderer, to float rounding,
// at a cost that follows the level changes and the output samples rather
// than the port writes.
//
// Inside a run of engine samples at one level the band-limited output is a
// periodic steady value; each change of level adds one tabled transient
// (TransientTables). Only exact slot grids (48 kHz, 44.1 kHz and the speeds
// whose grid fits the rate in at most 1024 phases): where
// ExactGrid() is false the edge renderer stays the way.
//
// Like BlepRenderer, the stream ends on time and at rest: a stream that
// ends at slot E has the samples before E's time (rounded to the nearest),
// the last 10 ms fading to rest (OutputShaper).
#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_sink.hpp"
#include "audio/blep_renderer.hpp"
#include "synth/level_changes.hpp"

namespace audio {

class LevelRenderer final : public synth::LevelConsumer {
public:
    // writesPerSample: the engine's slots per sample. Throws
    // std::invalid_argument where the grid is not exact, and for an
    // initial level other than 0 (the engines start at rest).
    LevelRenderer(double slotsPerSecond, unsigned writesPerSample, AudioSink& sink, RenderOptions options = {});
    ~LevelRenderer() override;
    LevelRenderer(const LevelRenderer&) = delete;
    LevelRenderer& operator=(const LevelRenderer&) = delete;

    // Whether slotsPerSecond fits the sample rate on an exact grid. Throws
    // std::invalid_argument for slotsPerSecond not positive and finite.
    static bool ExactGrid(double slotsPerSecond, int sampleRate);

    // Throws std::invalid_argument for changes out of order; std::logic_error
    // after Finish. `now` and Finish's end may fall inside an engine sample.
    void Consume(std::span<const synth::LevelChange> changes, std::uint64_t now) override;
    void Finish(std::uint64_t now) override;

    std::uint64_t samplesWritten() const;
    // Hands finished samples on at every Consume instead of in blocks: for
    // a player that stops on request, so that what reached the sink tells
    // how far the sound went.
    void HandOnEveryCall();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace audio

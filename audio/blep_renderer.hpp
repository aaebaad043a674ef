#pragma once
// Turns the virtual speaker's level changes into band-limited PCM.
//
// Output sample j is the speaker level, band-limited, at time j / rate
// exactly: each change adds the band-limited step centred on its own time,
// so the kernel adds no delay. The work follows the changes and the output
// samples, not the slots: slots in which nothing changes cost nothing. Where
// the slot grid fits the output rate in a few phases (both engines at
// 48 kHz), a change costs a few integer operations and each output sample
// with changes one table row per chunk of its phases, added into a window
// of pending samples; elsewhere a change adds its table row of
// BlepKernel::taps values (PhaseGrid).
//
// Samples are pushed to the sink as soon as neither a later change nor the
// end's fade can alter them: every Consume passes on everything up to `now`
// less the kernel's reach of BlepKernel::HalfWidth samples (1/3 ms at
// 48 kHz) and the release (10 ms), long silences included.
//
// The output ends on time and at rest: a stream that ends at slot E has
// exactly the samples before E's time (rounded to the nearest sample), and
// the last 10 ms of them fade to rest, the last one 0, whatever the speaker
// does there.
//
// A player wires it as
//     audio::output::DeviceSink sink(48000);            // or OpenOutput(...), a FileSink
//     audio::BlepRenderer renderer(slotsPerSecond, sink, {.model = audio::SpeakerModel::Pc});
//     ... the virtual PC feeds `renderer` (a pc::EdgeConsumer) and calls Finish ...
//     sink.Finish();                            // plays out / completes the file
// A player that stops early (an end time, Ctrl-C) calls Finish at the slot
// where it stops; a sink's RequestStop() (signal-safe) instead makes the
// next Write throw PlaybackStopped through the engine, for a stop at once,
// after which the player calls sink.Abort().
#include <cstdint>
#include <memory>
#include <span>

#include "audio/audio_sink.hpp"
#include "audio/speaker_model.hpp"
#include "pc/speaker_edge.hpp"

namespace audio {

struct RenderOptions {
    SpeakerModel model = SpeakerModel::Pc;
    std::uint8_t initialLevel = 0;  // speaker level before the first edge (0: off, at rest)
    // For tests: use the interpolated phase table even where the slot grid
    // fits the output rate exactly, to test and measure that path.
    bool interpolatePhases = false;
};

class BlepRenderer final : public pc::EdgeConsumer {
public:
    // slotsPerSecond > 0; the output rate is the sink's. Throws
    // std::invalid_argument for a rate that is not positive and finite.
    BlepRenderer(double slotsPerSecond, AudioSink& sink, RenderOptions options = {});
    ~BlepRenderer() override;
    BlepRenderer(const BlepRenderer&) = delete;
    BlepRenderer& operator=(const BlepRenderer&) = delete;

    // Throws std::invalid_argument for edges out of time order, before an
    // earlier `now`, or after this `now`; std::logic_error after Finish.
    // Whatever the sink throws (PlaybackStopped, output errors) passes through.
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override;
    // Ends the stream at `now`: writes the rest of the samples before it,
    // the last releaseSamples() of them fading to rest, and nothing after
    // it. Does not finish the sink: its owner calls sink.Finish() afterwards.
    void Finish(std::uint64_t now) override;

    // For tests: samples handed to the sink so far.
    std::uint64_t samplesWritten() const;
    // How many samples a stream that ends at slot endSlot renders in all:
    // its length in seconds times the rate, rounded to the nearest.
    std::uint64_t TotalSamples(std::uint64_t endSlot) const;
    // For tests: the end's fade to rest, in samples: 10 ms. It keeps a stream that stops
    // away from rest (speaker held on, or the pc model's high-pass still
    // ringing) from ending in a jump when the output stops. The pc model
    // also fades in over as long (OutputShaper).
    int releaseSamples() const;
    // For tests: whether the slot grid fits the output rate exactly (no
    // interpolation).
    bool exactPhases() const;

private:
    // The phase grid, the rings of pending changes and the inner loops'
    // state (blep_blocks.hpp): the renderer's own, kept out of this header.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace audio

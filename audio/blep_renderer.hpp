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
// Samples are pushed to the sink as soon as no later change can alter them:
// every Consume passes on everything up to `now` less the kernel's reach of
// BlepKernel::HalfWidth samples (1/3 ms at 48 kHz), long silences included.
//
// A player wires it as
//     audio::output::DeviceSink sink(48000);            // or OpenOutput(...), a FileSink
//     audio::BlepRenderer renderer(slotsPerSecond, sink, {.model = audio::SpeakerModel::Pc});
//     ... the virtual PC feeds `renderer` (a pc::EdgeConsumer) and calls Finish ...
//     sink.Finish();                            // plays out / completes the file
// and on Ctrl-C calls sink.RequestStop() (signal-safe); the next Write throws
// PlaybackStopped through the engine, and the player then calls sink.Abort().
#include <cstdint>
#include <span>
#include <vector>

#include "audio/audio_sink.hpp"
#include "audio/blep_blocks.hpp"
#include "audio/output_shaper.hpp"
#include "audio/phase_grid.hpp"
#include "audio/speaker_model.hpp"
#include "pc/speaker_edge.hpp"

namespace audio {

struct RenderOptions {
    SpeakerModel model = SpeakerModel::Pc;
    std::uint8_t initialLevel = 0;  // speaker level before the first edge (0: off, at rest)
    // Use the interpolated phase table even where the slot grid fits the
    // output rate exactly: for tests and measurements of that path.
    bool interpolatePhases = false;
};

class BlepRenderer final : public pc::EdgeConsumer {
public:
    // slotsPerSecond > 0; the output rate is the sink's. Throws
    // std::invalid_argument for a rate that is not positive and finite.
    BlepRenderer(double slotsPerSecond, AudioSink& sink, RenderOptions options = {});

    // Throws std::invalid_argument for edges out of time order, before an
    // earlier `now`, or after this `now`; std::logic_error after Finish.
    // Whatever the sink throws (PlaybackStopped, output errors) passes through.
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override;
    // Writes the rest: the signal up to `now`, the kernel's settling after it,
    // then a short release to the rest value (ReleaseSamples). Does not
    // finish the sink: its owner calls sink.Finish() afterwards.
    void Finish(std::uint64_t now) override;

    // Samples handed to the sink so far.
    std::uint64_t samplesWritten() const { return written_; }
    // How many samples a stream that ends at slot endSlot renders in all.
    std::uint64_t TotalSamples(std::uint64_t endSlot) const;
    // The end's fade to rest, in samples: 10 ms. It keeps a stream that stops
    // away from rest (speaker held on, or the pc model's high-pass still
    // ringing) from ending in a jump when the output stops. The pc model
    // also fades in over as long (OutputShaper).
    int releaseSamples() const { return release_; }
    // Whether the slot grid fits the output rate exactly (no interpolation).
    bool exactPhases() const { return grid_.layout() != PhaseGrid::Layout::Interpolated; }

private:
    template <PhaseGrid::Layout layout>
    void Take(std::span<const pc::SpeakerEdge> edges, std::uint64_t now);
    void Emit(std::uint64_t count);
    void EmitRows(std::uint64_t end);
    void EmitPatterns(std::uint64_t end);
    void EmitFromWindow(std::uint64_t end);
    void Flush();

    AudioSink& sink_;
    PhaseGrid grid_;
    int release_;
    OutputShaper shaper_;
    std::uint64_t magic_;        // exact grids: 2^64 / num, rounded up
    std::uint64_t directLimit_;  // exact grids: slots below this divide by multiplying

    // The changes not yet emitted, one row per output sample k in which
    // changes fell, in rings by k (blep_blocks.hpp). Samples are counted
    // internally as output sample + HalfWidth ("index"), so that the first
    // change's reach before sample 0 has a place; indices below HalfWidth
    // are never sent.
    // Exact and interpolated grids: the rows' residuals, and their ideal
    // steps (row k's lands on output sample k + 1).
    std::vector<float> ring_;
    std::vector<float> steps_;
    // Pattern grids instead: per row, the phases that changed and the level
    // after its last change; per index, the ideal level; and the window of
    // samples that taken rows reach (blep_blocks::PatternState).
    std::vector<std::uint32_t> patterns_;
    std::vector<float> levels_;
    blep_blocks::PatternState pattern_;
    blep_blocks::PatternKernels kernels_;
    std::uint32_t openPattern_ = 0;       // pattern of row lastRow_ so far
    std::uint64_t base_ = 0;              // next index to emit
    std::uint64_t lastRow_ = 0;           // latest row with changes, if anyRow_
    bool anyRow_ = false;
    std::uint64_t made_ = 0;              // pattern grids: next row to take
    float running_;                       // other grids: ideal level at index base_ - 1
    std::uint8_t level_;                  // level after the last change taken

    std::uint64_t minSlot_ = 0;  // no edge may come before this
    bool finished_ = false;

    std::vector<float> out_;
    std::size_t outFill_ = 0;
    std::uint64_t written_ = 0;
};

}  // namespace audio

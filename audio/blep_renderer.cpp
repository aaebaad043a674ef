#include "audio/blep_renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "audio/blep_blocks.hpp"
#include "audio/blep_kernel.hpp"
#include "audio/output_shaper.hpp"
#include "audio/phase_grid.hpp"

namespace audio {
namespace {

using namespace blep_blocks;
using Layout = PhaseGrid::Layout;

constexpr int W = BlepKernel::HalfWidth;
constexpr std::size_t OutBlock = 4096;

}  // namespace

// Everything the renderer keeps, out of the public header: the phase grid,
// the rings of pending changes and the pattern kernels are its own.
struct BlepRenderer::State {
    State(double slotsPerSecond, AudioSink& sink, RenderOptions options);

    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now);
    void Finish(std::uint64_t now);
    std::uint64_t TotalSamples(std::uint64_t endSlot) const;

    template <PhaseGrid::Layout layout>
    void Take(std::span<const pc::SpeakerEdge> edges, std::uint64_t now);
    void Emit(std::uint64_t count);
    void EmitRows(std::uint64_t end);
    void EmitPatterns(std::uint64_t end);
    void EmitFromWindow(std::uint64_t end);
    void Flush();
    void Send(std::size_t n);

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
    PatternState pattern_;
    PatternKernels kernels_;
    std::uint32_t openPattern_ = 0;       // pattern of row lastRow_ so far
    std::uint64_t base_ = 0;              // next index to emit
    std::uint64_t lastRow_ = 0;           // latest row with changes, if anyRow_
    bool anyRow_ = false;
    std::uint64_t made_ = 0;              // pattern grids: next row to take
    float running_;                       // other grids: ideal level at index base_ - 1
    std::uint8_t level_;                  // level after the last change taken

    std::uint64_t minSlot_ = 0;  // no edge may come before this
    bool finished_ = false;

    // Output samples on their way to the sink: the first held_ of them
    // shaped and held back (the last release_ before the newest, which the
    // end's fade may still reach), then those emitted since, up to outEnd_.
    std::vector<float> out_;
    // out_.size(), kept apart: the emit loops compare against it at every
    // sample, and reading the vector's size there instead costs Emit an
    // eighth more instructions.
    const std::size_t outEnd_;
    std::size_t outFill_ = 0;
    std::size_t held_ = 0;
    std::uint64_t written_ = 0;  // samples handed to the sink
};

BlepRenderer::State::State(double slotsPerSecond, AudioSink& sink, RenderOptions options)
    : sink_(sink),
      grid_(slotsPerSecond, sink.sampleRate(), options.interpolatePhases),
      release_(ReleaseSamples(sink.sampleRate())),
      shaper_(options.model, sink.sampleRate(), options.initialLevel ? 1 : 0, release_),
      // floor(x / num) = high half of x * magic for x < 2^52: magic exceeds
      // 2^64 / num by less than num / 2^64 of it, which moves x / num by
      // under 2^-12, while its fraction stays at least 1/num <= 1/1024 from
      // the next whole number.
      magic_(UINT64_MAX / grid_.num() + 1),
      // (num = 1 has no such magic below 2^64: those grids divide the slow way)
      directLimit_(grid_.num() > 1 ? (std::uint64_t{1} << 52) / grid_.den() : 0),
      ring_(grid_.layout() != Layout::Patterns ? RingRows * RowStride : 0),
      steps_(grid_.layout() != Layout::Patterns ? RingRows : 0),
      patterns_(grid_.layout() == Layout::Patterns ? RingRows : 0),
      levels_(grid_.layout() == Layout::Patterns ? RingRows : 0, options.initialLevel ? 1.0f : 0.0f),
      kernels_(grid_.chunks().empty() ? PatternKernels{}
                                      : PatternKernelsFor(grid_.chunks().size())),
      running_(options.initialLevel ? 1.0f : 0.0f),
      level_(options.initialLevel ? 1 : 0),
      out_(OutBlock + static_cast<std::size_t>(release_)),
      outEnd_(out_.size()) {
    pattern_ = {};
    pattern_.patterns = patterns_.data();
    pattern_.levels = levels_.data();
    pattern_.chunks = grid_.chunks().size();
    for (std::size_t c = 0; c < pattern_.chunks; ++c) {
        const PhaseGrid::Chunk& chunk = grid_.chunks()[c];
        pattern_.tables[c] = chunk.Row(0);
        pattern_.first[c] = chunk.first;
        pattern_.bits[c] = chunk.bits;
    }
    pattern_.level = level_;
}

std::uint64_t BlepRenderer::State::TotalSamples(std::uint64_t endSlot) const { return grid_.EndSample(endSlot); }

void BlepRenderer::State::Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) {
    if (finished_) throw std::logic_error("BlepRenderer: edges after Finish");
    if (now < minSlot_) throw std::invalid_argument("BlepRenderer: time went backwards");
    switch (grid_.layout()) {
        case Layout::Patterns:
            Take<Layout::Patterns>(edges, now);
            break;
        case Layout::Exact:
            Take<Layout::Exact>(edges, now);
            break;
        case Layout::Interpolated:
            Take<Layout::Interpolated>(edges, now);
            break;
    }
    minSlot_ = now;
    // Samples up to u(now) - W can no longer change: index u(now).
    const std::uint64_t settled = grid_.SampleFloor(now) + 1;
    if (settled > base_) Emit(settled - base_);
    Flush();
}

void BlepRenderer::State::Finish(std::uint64_t now) {
    Consume({}, now);
    finished_ = true;
    // Nothing changes after `now`: every sample up to the end is final.
    const std::uint64_t end = grid_.EndSample(now);  // output samples in all
    if (end + W > base_) Emit(end + W - base_);
    // The samples held back (all of the release) are still here, and now
    // the rest: shape them, fade the last release_ to rest, send them all.
    shaper_.Process(out_.data() + held_, outFill_ - held_, written_ + held_);
    shaper_.FadeOut(out_.data(), outFill_, written_, end);
    held_ = 0;
    Send(outFill_);
}

template <PhaseGrid::Layout layout>
void BlepRenderer::State::Take(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) {
    float* const ring = ring_.data();
    float* const steps = steps_.data();
    std::uint32_t* const patterns = patterns_.data();
    const float* const rows = grid_.rows().data();
    const std::uint64_t num = grid_.num();
    const std::uint64_t den = grid_.den();
    const std::uint64_t magic = magic_;
    const std::uint64_t directLimit = directLimit_;
    // Working copies, written back before anything that reads them.
    std::uint64_t minSlot = minSlot_;
    std::uint8_t previous = level_;
    std::uint64_t lastRow = lastRow_;
    bool anyRow = anyRow_;
    std::uint32_t openPattern = openPattern_;
    std::uint64_t roomUntil = base_ + RingRows - RingReach;  // rows from here on need emission first
    const auto store = [&] {
        minSlot_ = minSlot;
        level_ = previous;
        lastRow_ = lastRow;
        anyRow_ = anyRow;
        openPattern_ = openPattern;
    };
    // In order and not after `now`: the last edge bounds all others.
    if (!edges.empty() && edges.back().slot > now) [[unlikely]] {
        throw std::invalid_argument("BlepRenderer: edge at slot " + std::to_string(edges.back().slot) +
                                    " out of order");
    }
    for (const pc::SpeakerEdge& edge : edges) {
        if (edge.slot < minSlot) [[unlikely]] {
            store();
            throw std::invalid_argument("BlepRenderer: edge at slot " + std::to_string(edge.slot) +
                                        " out of order");
        }
        minSlot = edge.slot;
        const std::uint8_t level = edge.level ? 1 : 0;
        if (level == previous) continue;
        previous = level;

        // Output sample at or before the edge, and its phase within it.
        std::uint64_t sample;
        std::uint64_t phase;
        float weight = 0;
        if constexpr (layout != Layout::Interpolated) {
            if (edge.slot < directLimit) [[likely]] {
                // Division by num as a multiplication: exact below 2^52, see
                // the constructor.
                const std::uint64_t scaled = edge.slot * den;
                sample = static_cast<std::uint64_t>((static_cast<unsigned __int128>(scaled) * magic) >> 64);
                phase = scaled - sample * num;
            } else {
                const auto scaled = static_cast<unsigned __int128>(edge.slot) * den;
                sample = static_cast<std::uint64_t>(scaled / num);
                phase = static_cast<std::uint64_t>(scaled % num);
            }
        } else {
            const double u = static_cast<double>(edge.slot) * grid_.samplesPerSlot();
            const double whole = std::floor(u);
            const double x = (u - whole) * PhaseGrid::InterpolatedPhases;
            phase = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)),
                                            PhaseGrid::InterpolatedPhases - 1);
            sample = static_cast<std::uint64_t>(whole);
            weight = static_cast<float>(x - static_cast<double>(phase));
        }

        // The ring must hold the rows from the oldest one still read up to
        // this one; samples up to index `sample` are final and can go.
        if (sample >= roomUntil) [[unlikely]] {
            store();
            // Pattern grids stop at a group's start (blep_blocks.hpp), so
            // that the next emission takes whole groups from there.
            const std::uint64_t upTo = layout == Layout::Patterns ? (sample & ~(BlockSize - 1)) + 1 : sample + 1;
            Emit(upTo - base_);
            roomUntil = base_ + RingRows - RingReach;
        }
        const std::uint64_t r = sample & RingMask;
        if constexpr (layout == Layout::Patterns) {
            // No arithmetic per change: its phase joins its sample's pattern
            // (by exclusive or, so that a change undone at the same slot
            // leaves nothing). The open row's pattern stays in a register,
            // so that changes in one row do not wait on each other through
            // memory; any other row has no changes yet.
            // (Masks, not a branch: whether a change opens a row is no
            // more predictable than the pitch. Before the first change,
            // openPattern is 0 whatever lastRow holds.)
            const std::uint32_t keep = 0u - static_cast<std::uint32_t>(sample == lastRow);
            openPattern = (openPattern & keep) ^ (std::uint32_t{1} << phase);
            patterns[r] = openPattern | (level ? LevelBit : 0);
        } else {
            const float delta = level ? 1.0f : -1.0f;
            float* dst = ring + r * RowStride + RowPad;
            const float* row = rows + phase * taps;
            if constexpr (layout == Layout::Exact) {
                for (std::uint64_t m = 0; m < taps; ++m) dst[m] += delta * row[m];
            } else {
                const float w1 = delta * weight;
                const float w0 = delta - w1;
                const float* next = row + taps;
                for (std::uint64_t m = 0; m < taps; ++m) dst[m] += w0 * row[m] + w1 * next[m];
            }
            steps[r] += delta;
        }
        lastRow = sample;
        anyRow = true;
    }
    store();
}

void BlepRenderer::State::Emit(std::uint64_t count) {
    if (grid_.layout() == Layout::Patterns) {
        EmitPatterns(base_ + count);
    } else {
        EmitRows(base_ + count);
    }
}

// Pattern grids: indices base_ .. end - 1, for which rows up to end - 2 are
// final and needed (row end - 1 may still change, and reaches none of them).
void BlepRenderer::State::EmitPatterns(std::uint64_t end) {
    const std::uint64_t target = end - 1;  // take rows up to here
    while (made_ < target) {
        const std::uint64_t group = made_ & ~(BlockSize - 1);
        // Once no taken row reaches the window and no row ahead has changes,
        // the window is all zeros and the output is the level: nothing to
        // take, whatever the length of the silence.
        if ((!anyRow_ || (made_ > lastRow_ && group > lastRow_ + taps))) {
            const float level = static_cast<float>(pattern_.level);
            std::fill(levels_.begin(), levels_.end(), level);
            std::fill(std::begin(pattern_.even), std::end(pattern_.even), 0.0f);
            std::fill(std::begin(pattern_.odd), std::end(pattern_.odd), 0.0f);
            made_ = target;
            for (base_ = std::max<std::uint64_t>(base_, W); base_ < end;) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end - base_, outEnd_ - outFill_));
                std::fill_n(out_.data() + outFill_, n, level);
                outFill_ += n;
                base_ += n;
                if (outFill_ == outEnd_) Flush();
            }
            return;
        }
        if (made_ == group && group >= W && made_ + BlockSize <= target) {
            if (base_ != group) {
                // Part of the group's samples are sent already: the rest.
                alignas(32) float first[BlockSize];
                kernels_.takeGroups(pattern_, made_, 1, first);
                made_ += BlockSize;
                for (; base_ < made_; ++base_) {
                    out_[outFill_] = first[base_ - group];
                    if (++outFill_ == outEnd_) Flush();
                }
                continue;
            }
            // Whole groups, with nothing of them sent yet: straight into out_.
            if (outEnd_ - outFill_ < BlockSize) Flush();
            const std::uint64_t groups =
                std::min<std::uint64_t>((target - made_) / BlockSize, (outEnd_ - outFill_) / BlockSize);
            kernels_.takeGroups(pattern_, made_, static_cast<std::size_t>(groups), out_.data() + outFill_);
            made_ += groups * BlockSize;
            base_ = made_;
            outFill_ += groups * BlockSize;
            if (outFill_ == outEnd_) Flush();
            continue;
        }
        kernels_.takeRow(pattern_, made_);
        if (++made_ % BlockSize == 0) {
            // The group is in: the window's first vector is final.
            EmitFromWindow(made_);
            ShiftWindow(pattern_);
        }
    }
    EmitFromWindow(end);
}

// Indices base_ .. end - 1, all final and in the window's first vector.
void BlepRenderer::State::EmitFromWindow(std::uint64_t end) {
    for (; base_ < end; ++base_) {
        if (base_ < W) continue;  // before output sample 0
        out_[outFill_] = WindowValue(pattern_, base_);
        if (++outFill_ == outEnd_) Flush();
    }
}

void BlepRenderer::State::EmitRows(std::uint64_t end) {
    const float* const ring = ring_.data();
    float* const steps = steps_.data();
    float running = running_;
    while (base_ < end) {
        // Blocks start at multiples of BlockSize whatever the calls' bounds,
        // and a sample's sum runs over the same rows in the same order
        // either way: the output does not depend on how the stream was cut.
        const std::uint64_t first = base_ & ~(BlockSize - 1);
        const std::uint64_t from = base_ - first;
        const std::uint64_t to = std::min(BlockSize, end - first);
        alignas(16) float block[BlockSize] = {};
        const bool busy = anyRow_ && first <= lastRow_ + taps;
        if (busy) SumRingBlock(ring, first, block);
        for (std::uint64_t t = from; t < to; ++t) {
            const std::uint64_t i = first + t;
            if (busy) {
                // The ideal step of row k lands on output sample k + 1.
                const std::uint64_t stepRow = (i - 1 - W) & RingMask;
                running += steps[stepRow];
                steps[stepRow] = 0;
            }
            if (i < W) continue;  // before output sample 0
            out_[outFill_] = running + block[t];
            if (++outFill_ == outEnd_) Flush();
        }
        if (busy && to == BlockSize) {
            // Rows first - taps .. first - taps + 7 have given their last entries.
            for (std::uint64_t k = first - taps; k != first - taps + BlockSize; ++k) {
                Clear(ring_.data() + (k & RingMask) * RowStride + RowPad);
            }
        }
        base_ = first + to;
    }
    running_ = running;
}

// Shapes what was emitted since the last call and sends all but the
// newest release_ samples.
void BlepRenderer::State::Flush() {
    if (outFill_ == held_) return;
    shaper_.Process(out_.data() + held_, outFill_ - held_, written_ + held_);
    held_ = std::min(outFill_, static_cast<std::size_t>(release_));
    Send(outFill_ - held_);
}

// Hands out_[0 .. n - 1] to the sink; what follows moves to the front.
void BlepRenderer::State::Send(std::size_t n) {
    if (n == 0) return;
    sink_.Write(std::span<const float>(out_.data(), n));
    written_ += n;
    std::memmove(out_.data(), out_.data() + n, (outFill_ - n) * sizeof(float));
    outFill_ -= n;
}

BlepRenderer::BlepRenderer(double slotsPerSecond, AudioSink& sink, RenderOptions options)
    : state_(std::make_unique<State>(slotsPerSecond, sink, options)) {}

BlepRenderer::~BlepRenderer() = default;

void BlepRenderer::Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) { state_->Consume(edges, now); }
void BlepRenderer::Finish(std::uint64_t now) { state_->Finish(now); }
std::uint64_t BlepRenderer::samplesWritten() const { return state_->written_; }
std::uint64_t BlepRenderer::TotalSamples(std::uint64_t endSlot) const { return state_->TotalSamples(endSlot); }
int BlepRenderer::releaseSamples() const { return state_->release_; }
bool BlepRenderer::exactPhases() const { return state_->grid_.layout() != Layout::Interpolated; }

}  // namespace audio

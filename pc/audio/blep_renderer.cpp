#include "pc/audio/blep_renderer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

#include "pc/audio/blep_blocks.hpp"
#include "pc/audio/blep_kernel.hpp"

namespace audio {
namespace {

using namespace blep_blocks;
using Layout = PhaseGrid::Layout;

constexpr int W = BlepKernel::halfWidth;
constexpr std::size_t outBlock = 4096;
constexpr double releaseSeconds = 0.010;

}  // namespace

BlepRenderer::BlepRenderer(double slotsPerSecond, AudioSink& sink, RenderOptions options)
    : sink_(sink),
      grid_((slotsPerSecond > 0 && std::isfinite(slotsPerSecond))
                ? slotsPerSecond
                : throw std::invalid_argument("slots per second must be positive, not " +
                                              std::to_string(slotsPerSecond)),
            sink.SampleRate(), options.interpolatePhases),
      release_(static_cast<int>(std::lround(releaseSeconds * sink.SampleRate()))),
      shaper_(options.model, sink.SampleRate(), options.initialLevel ? 1 : 0, release_),
      // floor(x / num) = high half of x * magic for x < 2^52: magic exceeds
      // 2^64 / num by less than num / 2^64 of it, which moves x / num by
      // under 2^-12, while its fraction stays at least 1/num <= 1/1024 from
      // the next whole number.
      magic_(UINT64_MAX / grid_.num() + 1),
      // (num = 1 has no such magic below 2^64: those grids divide the slow way)
      directLimit_(grid_.num() > 1 ? (std::uint64_t{1} << 52) / grid_.den() : 0),
      ring_(grid_.layout() != Layout::patterns ? ringRows * rowStride : 0),
      steps_(grid_.layout() != Layout::patterns ? ringRows : 0),
      patterns_(grid_.layout() == Layout::patterns ? ringRows : 0),
      lastLevels_(grid_.layout() == Layout::patterns ? ringRows : 0),
      levels_(grid_.layout() == Layout::patterns ? ringRows : 0, options.initialLevel ? 1.0f : 0.0f),
      chunkCount_(grid_.chunks().size()),
      // Any table row's first pattern is all zeros: a row with no changes.
      tables_(ringRows * chunkCount_, chunkCount_ ? grid_.chunks()[0].rows.data() : nullptr),
      sumPatternBlock_(chunkCount_ ? PatternBlockSumFor(chunkCount_) : nullptr),
      patternLevel_(options.initialLevel ? 1 : 0),
      running_(options.initialLevel ? 1.0f : 0.0f),
      level_(options.initialLevel ? 1 : 0),
      out_(outBlock) {}

std::uint64_t BlepRenderer::TotalSamples(std::uint64_t endSlot) const {
    return grid_.SampleFloor(endSlot) + 1 + W + static_cast<std::uint64_t>(release_);
}

void BlepRenderer::Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) {
    if (finished_) throw std::logic_error("BlepRenderer: edges after Finish");
    if (now < minSlot_) throw std::invalid_argument("BlepRenderer: time went backwards");
    switch (grid_.layout()) {
        case Layout::patterns:
            Take<Layout::patterns>(edges, now);
            break;
        case Layout::exact:
            Take<Layout::exact>(edges, now);
            break;
        case Layout::interpolated:
            Take<Layout::interpolated>(edges, now);
            break;
    }
    minSlot_ = now;
    // Samples up to u(now) - W can no longer change: index u(now).
    const std::uint64_t settled = grid_.SampleFloor(now) + 1;
    if (settled > base_) Emit(settled - base_);
    Flush();
}

void BlepRenderer::Finish(std::uint64_t now) {
    Consume({}, now);
    finished_ = true;
    const std::uint64_t settled = grid_.SampleFloor(now) + 1 + W;  // output sample
    shaper_.FadeOutFrom(settled);
    Emit(settled + W + static_cast<std::uint64_t>(release_) - base_);
    Flush();
}

template <PhaseGrid::Layout layout>
void BlepRenderer::Take(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) {
    float* const ring = ring_.data();
    float* const steps = steps_.data();
    std::uint32_t* const patterns = patterns_.data();
    std::uint8_t* const lastLevels = lastLevels_.data();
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
    std::uint64_t roomUntil = base_ + ringRows - ringReach;  // rows from here on need emission first
    const auto store = [&] {
        minSlot_ = minSlot;
        level_ = previous;
        lastRow_ = lastRow;
        anyRow_ = anyRow;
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
        if constexpr (layout != Layout::interpolated) {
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
            const double x = (u - whole) * PhaseGrid::interpolatedPhases;
            phase = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(x)),
                                            PhaseGrid::interpolatedPhases - 1);
            sample = static_cast<std::uint64_t>(whole);
            weight = static_cast<float>(x - static_cast<double>(phase));
        }

        // The ring must hold the rows from the oldest one still read up to
        // this one; samples up to index `sample` are final and can go.
        if (sample >= roomUntil) [[unlikely]] {
            store();
            Emit(sample + 1 - base_);
            roomUntil = base_ + ringRows - ringReach;
        }
        lastRow = sample;
        anyRow = true;
        const std::uint64_t r = sample & ringMask;
        if constexpr (layout == Layout::patterns) {
            // No arithmetic per change: its phase joins its sample's pattern
            // (by exclusive or, so that a change undone at the same slot
            // leaves nothing).
            patterns[r] ^= std::uint32_t{1} << phase;
            lastLevels[r] = level;
        } else {
            const float delta = level ? 1.0f : -1.0f;
            float* dst = ring + r * rowStride + rowPad;
            const float* row = rows + phase * taps;
            if constexpr (layout == Layout::exact) {
                for (std::uint64_t m = 0; m < taps; ++m) dst[m] += delta * row[m];
            } else {
                const float w1 = delta * weight;
                const float w0 = delta - w1;
                const float* next = row + taps;
                for (std::uint64_t m = 0; m < taps; ++m) dst[m] += w0 * row[m] + w1 * next[m];
            }
            steps[r] += delta;
        }
    }
    store();
}

// Pattern grids: rows made_ .. need - 1 are final; note which table rows
// make up each.
template <std::size_t chunks>
void BlepRenderer::MakeRows(std::uint64_t need) {
    const PhaseGrid::Chunk* const chunk = grid_.chunks().data();
    const float* base[chunks];
    for (std::size_t c = 0; c < chunks; ++c) base[c] = chunk[c].rows.data();
    int level = patternLevel_;
    for (; made_ < need; ++made_) {
        const std::uint64_t r = made_ & ringMask;
        const std::uint32_t pattern = patterns_[r];
        patterns_[r] = 0;
        // The level after the row is its last change's, or the one before
        // it; taking it from there keeps rows from waiting on each other.
        const int after = pattern ? lastLevels_[r] : level;
        int before = after ^ (std::popcount(pattern) & 1);
        const float** tables = tables_.data() + r * chunks;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t bits = (pattern >> chunk[c].first) & ((std::uint32_t{1} << chunk[c].bits) - 1);
            tables[c] = base[c] + ((static_cast<std::uint32_t>(before) << chunk[c].bits) | bits) * PhaseGrid::patternStride;
            before ^= std::popcount(bits) & 1;
        }
        levels_[r] = static_cast<float>(after);
        level = after;
    }
    patternLevel_ = level;
}

void BlepRenderer::Emit(std::uint64_t count) {
    const std::uint64_t end = base_ + count;
    const bool patterns = grid_.layout() == Layout::patterns;
    const float* const ring = ring_.data();
    float* const steps = steps_.data();
    float running = running_;
    while (base_ < end) {
        // Blocks start at multiples of blockSize whatever the calls' bounds,
        // and a sample's sum runs over the same rows in the same order
        // either way: the output does not depend on how the stream was cut.
        const std::uint64_t first = base_ & ~(blockSize - 1);
        const std::uint64_t from = base_ - first;
        const std::uint64_t to = std::min(blockSize, end - first);
        if (patterns) {
            // Make the rows this block reads, as far as they are final (up
            // to end - 2); later rows reach none of the samples sent. Once a
            // whole ring of rows without changes is made, the ring is all
            // silence and further rows need no work.
            const std::uint64_t need = std::min(first + blockSize - 1, end - 1);
            if (!anyRow_ || made_ > lastRow_ + ringRows) {
                made_ = std::max(made_, need);
            } else if (made_ < need) {
                // Beyond lastRow_ + ringRows + 1 there is nothing to make.
                const std::uint64_t upTo = std::min(need, lastRow_ + ringRows + 1);
                switch (chunkCount_) {
                    case 1:
                        MakeRows<1>(upTo);
                        break;
                    case 2:
                        MakeRows<2>(upTo);
                        break;
                    default:
                        MakeRows<3>(upTo);
                        break;
                }
                made_ = std::max(made_, need);
            }
        }
        alignas(16) float block[blockSize] = {};
        const bool busy = anyRow_ && first <= lastRow_ + taps;
        if (busy) {
            if (patterns) {
                sumPatternBlock_(tables_.data(), first, block);
            } else {
                SumRingBlock(ring, first, block);
            }
        }
        if (patterns) {
            // The ideal level at index i is the level after row i - 1 - W.
            const float* const levels = levels_.data();
            for (std::uint64_t t = from; t < to; ++t) {
                const std::uint64_t i = first + t;
                if (i < W) continue;  // before output sample 0
                out_[outFill_] = levels[(i - 1 - W) & ringMask] + block[t];
                if (++outFill_ == outBlock) Flush();
            }
        } else {
            for (std::uint64_t t = from; t < to; ++t) {
                const std::uint64_t i = first + t;
                if (busy) {
                    // The ideal step of row k lands on output sample k + 1.
                    const std::uint64_t stepRow = (i - 1 - W) & ringMask;
                    running += steps[stepRow];
                    steps[stepRow] = 0;
                }
                if (i < W) continue;  // before output sample 0
                out_[outFill_] = running + block[t];
                if (++outFill_ == outBlock) Flush();
            }
        }
        if (busy && to == blockSize && !patterns) {
            // Rows first - taps .. first - taps + 7 have given their last entries.
            for (std::uint64_t k = first - taps; k != first - taps + blockSize; ++k) {
                Clear(ring_.data() + (k & ringMask) * rowStride + rowPad);
            }
        }
        base_ = first + to;
    }
    running_ = running;
}

void BlepRenderer::Flush() {
    if (outFill_ == 0) return;
    const std::size_t n = outFill_;
    outFill_ = 0;
    shaper_.Process(out_.data(), n, written_);
    sink_.Write(std::span<const float>(out_.data(), n));
    written_ += n;
}

}  // namespace audio

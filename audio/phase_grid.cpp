/*
 * Turns slot numbers into output sample positions and prepares the residual tables for the places
 * a slot can take within a sample. The constructor asks FindExact for a small ratio; the answer
 * and the interpolate flag pick the layout and how many rows are built. SampleFloor and EndSample
 * then count in integers on exact grids and in doubles on the interpolated one.
 */
#include "audio/phase_grid.hpp"

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "audio/blep_kernel.hpp"

namespace audio {
namespace {

constexpr int taps = BlepKernel::taps;
// Largest exact grid tabulated: num rows for slots per sample num/den.
constexpr std::uint64_t MaxExactPhases = 1024;
constexpr std::uint64_t MaxExactDen = 1024;

// Bit b of a pattern is a change at phase first + b. Changes alternate between on and off, so from
// level 0 their rows are added and subtracted in turn: pattern 0b101 gives row first minus row
// first + 2.
PhaseGrid::Chunk PatternTable(const std::vector<float>& phaseRows, std::uint32_t first, std::uint32_t bits) {
    PhaseGrid::Chunk chunk{first, bits,
                           std::vector<float>(PhaseGrid::PatternPad + (std::size_t{1} << bits) * PhaseGrid::PatternStride)};
    for (std::uint32_t pattern = 0; pattern < (1u << bits); ++pattern) {
        float* out = chunk.rows.data() + PhaseGrid::PatternPad + pattern * PhaseGrid::PatternStride;
        double sum[taps] = {};
        int level = 0;
        for (std::uint32_t b = 0; b < bits; ++b) {
            if (!(pattern >> b & 1)) continue;
            const double sign = level ? -1.0 : 1.0;
            level ^= 1;
            const float* row = phaseRows.data() + (first + b) * taps;
            for (int m = 0; m < taps; ++m) sum[m] += sign * row[m];
        }
        for (int m = 0; m < taps; ++m) out[m] = static_cast<float>(sum[m]);
    }
    return chunk;
}

}  // namespace

// slotsPerSample = num / den exactly (to rounding), small enough to tabulate.
std::optional<PhaseGrid::Ratio> PhaseGrid::FindExact(double slotsPerSecond, int sampleRate) {
    // Written as a negation so that NaN is refused too.
    if (!(slotsPerSecond > 0 && std::isfinite(slotsPerSecond)))
        throw std::invalid_argument("slots per second must be positive, not " + std::to_string(slotsPerSecond));
    const double slotsPerSample = slotsPerSecond / sampleRate;
    for (std::uint64_t d = 1; d <= MaxExactDen; ++d) {
        const double x = slotsPerSample * static_cast<double>(d);
        const double n = std::round(x);
        if (n < 1 || n > static_cast<double>(MaxExactPhases)) continue;
        // For 480/49, x first comes within rounding of an integer at d = 49, with n = 480.
        if (std::fabs(x - n) <= 1e-12 * x) {
            const auto ni = static_cast<std::uint64_t>(n);
            const std::uint64_t g = std::gcd(ni, d);
            return Ratio{ni / g, d / g};
        }
    }
    return std::nullopt;
}

PhaseGrid::PhaseGrid(double slotsPerSecond, int sampleRate, bool interpolate)
    : samplesPerSlot_(sampleRate / slotsPerSecond) {
    const std::optional<Ratio> exact = FindExact(slotsPerSecond, sampleRate);
    if (interpolate || !exact) {
        layout_ = Layout::Interpolated;
        // The extra row gives the last phase a right-hand neighbour to interpolate towards.
        rows_ = ResidualRows(KernelFor(sampleRate), InterpolatedPhases, InterpolatedPhases + 1);
        return;
    }
    num_ = exact->num;
    den_ = exact->den;
    const auto phases = static_cast<int>(num_);
    rows_ = ResidualRows(KernelFor(sampleRate), phases, phases);
    if (num_ > MaxPatternPhases) {
        layout_ = Layout::Exact;
        return;
    }
    layout_ = Layout::Patterns;
    const auto n = static_cast<std::uint32_t>(num_);
    const std::uint32_t count = (n + MaxChunkBits - 1) / MaxChunkBits;
    for (std::uint32_t c = 0, first = 0; c < count; ++c) {
        // 12 phases make chunks of 6 and 6, two tables of 64 rows, where 9 and 3 would need 512
        // and 8.
        const std::uint32_t bits = (n - first) / (count - c);  // spread evenly
        chunks_.push_back(PatternTable(rows_, first, bits));
        first += bits;
    }
}

std::uint64_t PhaseGrid::SampleFloor(std::uint64_t slot) const {
    if (layout_ != Layout::Interpolated) {
        // The product is taken in 128 bits, since slot * den could overflow 64.
        return static_cast<std::uint64_t>(static_cast<unsigned __int128>(slot) * den_ / num_);
    }
    return static_cast<std::uint64_t>(std::floor(static_cast<double>(slot) * samplesPerSlot_));
}

std::uint64_t PhaseGrid::EndSample(std::uint64_t slot) const {
    if (layout_ == Layout::Interpolated) {
        return static_cast<std::uint64_t>(std::llround(static_cast<double>(slot) * samplesPerSlot_));
    }
    return EndSample(slot, {num_, den_});
}

std::uint64_t PhaseGrid::EndSample(std::uint64_t slot, Ratio grid) {
    // Adding half the divisor before the truncating division rounds halves up: on 12/1, slot 6
    // gives 24 / 24 = 1 and slot 5 gives 22 / 24 = 0.
    const auto twice = static_cast<unsigned __int128>(slot) * grid.den * 2 + grid.num;
    return static_cast<std::uint64_t>(twice / (2 * grid.num));
}

}  // namespace audio

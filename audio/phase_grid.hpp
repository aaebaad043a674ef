#pragma once
// Where a slot falls among the output samples, and the tables that give a
// change's band-limited residual for its place within a sample.
//
// Three layouts, by what the slot grid allows:
// - patterns: slots per sample is num/den with num <= MaxPatternPhases (both
//   engines at 48 kHz: 9/1 and 12/1). A sample's changes are a bit pattern
//   over its num phases, and whole patterns are tabulated: one table row per
//   chunk of phases instead of one row per change.
// - exact: num/den with a larger num (44.1 kHz: 480/49 and 640/49): one row
//   per phase.
// - interpolated: anything else (odd speeds): 512 phases per sample and
//   linear interpolation between neighbouring rows.
// Pattern chunks have up to 9 phases (a table of 512 rows): one chunk for
// the pulse grid, two for the wave grid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "audio/blep_kernel.hpp"

namespace audio {

class PhaseGrid {
public:
    enum class Layout { Patterns, Exact, Interpolated };
    // Exact layouts' slots per sample, num/den.
    struct Ratio {
        std::uint64_t num, den;
    };
    static constexpr std::uint32_t MaxPatternPhases = 24;
    static constexpr std::uint32_t InterpolatedPhases = 512;

    // Throws std::invalid_argument for slotsPerSecond not positive and finite.
    PhaseGrid(double slotsPerSecond, int sampleRate, bool interpolate);

    // The slots per sample as num/den in lowest terms, where they are such a
    // ratio with num and den up to 1024 (the exact layouts); nullopt
    // elsewhere. Throws as the constructor does.
    static std::optional<Ratio> FindExact(double slotsPerSecond, int sampleRate);

    Layout layout() const { return layout_; }
    // Exact layouts: slot s lies at s * den / num output samples.
    std::uint64_t num() const { return num_; }
    std::uint64_t den() const { return den_; }
    double samplesPerSlot() const { return samplesPerSlot_; }
    std::uint64_t SampleFloor(std::uint64_t slot) const;
    // The output sample nearest slot `slot` (halves up): a stream that ends
    // there has that many samples. The static one is for an exact grid.
    std::uint64_t EndSample(std::uint64_t slot) const;
    static std::uint64_t EndSample(std::uint64_t slot, Ratio grid);

    // Residual rows of BlepKernel::taps values, of the rate's kernel
    // (KernelFor): one per phase (exact), or InterpolatedPhases + 1
    // (interpolated).
    const std::vector<float>& rows() const { return rows_; }

    // Patterns: chunk c covers phases first .. first + bits - 1; its table
    // holds, for each pattern of changes with the level 0 before the chunk,
    // the sum of the changes' rows with their signs (with the level 1 before
    // it, every sign flips: the same row negated, so it is not stored, which
    // halves the table and keeps it in L1). Rows are PatternStride values
    // apart and PatternPad zeros precede each row and follow the last, so
    // that a reader may take slices that hang up to PatternPad values over
    // either end of a row.
    static constexpr std::uint32_t MaxChunkBits = 9;
    static constexpr std::size_t PatternPad = 8;
    static constexpr std::size_t PatternStride = BlepKernel::taps + PatternPad;
    struct Chunk {
        std::uint32_t first;
        std::uint32_t bits;
        std::vector<float> rows;  // entry m of pattern p's row at [PatternPad + p * PatternStride + m]
        const float* Row(std::uint32_t pattern) const { return rows.data() + PatternPad + pattern * PatternStride; }
    };
    const std::vector<Chunk>& chunks() const { return chunks_; }

private:
    Layout layout_;
    std::uint64_t num_ = 1, den_ = 1;
    double samplesPerSlot_;
    std::vector<float> rows_;
    std::vector<Chunk> chunks_;
};

}  // namespace audio

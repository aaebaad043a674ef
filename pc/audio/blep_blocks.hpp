#pragma once
// The renderer's inner loops: where pending changes are kept, and how a
// block of output samples gathers them. For BlepRenderer only.
//
// Pending changes are rows of BlepKernel::taps values, one per output sample
// k in which changes fell, kept in a ring by k. Row k adds to output samples
// k + 1 - halfWidth .. k + halfWidth. Output samples are made eight at a
// time: each block reads an eight-wide slice of every row that reaches any
// of its samples. Rows carry zeros on both sides so that those slices may
// hang over a row's ends. On pattern grids a row is not stored but named:
// one pointer per chunk into the grid's pattern tables.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pc/audio/blep_kernel.hpp"
#include "pc/audio/phase_grid.hpp"

namespace audio::blep_blocks {

inline constexpr std::uint64_t taps = BlepKernel::taps;
inline constexpr std::uint64_t blockSize = 8;
inline constexpr std::uint64_t rowPad = 8;
inline constexpr std::uint64_t rowStride = taps + 2 * rowPad;
static_assert(PhaseGrid::patternPad == rowPad && PhaseGrid::patternStride == rowStride);
// Ring rows: output samples that may hold pending changes at once.
inline constexpr std::uint64_t ringRows = 128;
inline constexpr std::uint64_t ringMask = ringRows - 1;
// Rows the ring must keep: those a block still reads, and the next block's.
inline constexpr std::uint64_t ringReach = taps + 2 * blockSize;
// Rows one block reads.
inline constexpr std::uint64_t blockRows = taps + blockSize - 1;

// Four floats at once (GCC and Clang vector extension); loads and stores
// go through memcpy, as the addresses need not be 16-byte aligned.
using Vec4 = float __attribute__((vector_size(16)));

inline Vec4 Load4(const float* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void Store4(float* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }

// Zeroes a row's entries with plain vector stores (a memset call costs more).
inline void Clear(float* entries) {
    for (std::uint64_t m = 0; m < taps; m += 4) Store4(entries + m, Vec4{});
}

// Sums what the rows reaching indices first .. first + 7 add to them: row
// first - 1 - d gives its entries d .. d + 7, for d = taps - 1 down to -7.
// Two pairs of running
// sums keep the additions independent; their order is fixed, so a sample
// comes out the same whichever call computes it.
inline void SumRingBlock(const float* ring, std::uint64_t first, float* block) {
    constexpr std::uint64_t next = rowStride - 1;  // from one row's slice to the next row's
    const std::uint64_t oldest = first - taps;
    Vec4 lowA{}, highA{}, lowB{}, highB{};
    if ((oldest & ringMask) + blockRows <= ringRows) {
        const float* p = ring + (oldest & ringMask) * rowStride + rowPad + (taps - 1);
#pragma GCC unroll 20
        for (std::uint64_t j = 0; j + 1 < blockRows; j += 2) {
            lowA += Load4(p);
            highA += Load4(p + 4);
            lowB += Load4(p + next);
            highB += Load4(p + next + 4);
            p += 2 * next;
        }
        lowA += Load4(p);
        highA += Load4(p + 4);
    } else {  // the rows wrap around the ring's end
        for (std::uint64_t j = 0; j < blockRows; ++j) {
            const float* p = ring + ((oldest + j) & ringMask) * rowStride + (rowPad + taps - 1 - j);
            (j % 2 ? lowB : lowA) += Load4(p);
            (j % 2 ? highB : highA) += Load4(p + 4);
        }
    }
    Store4(block, lowA + lowB);
    Store4(block + 4, highA + highB);
}

// The same for pattern grids, where row k is the sum of one table row per
// chunk: tables[(k & ringMask) * chunks + c] points at chunk c's. Vec is
// four floats, or eight where the processor has them (PatternBlockSum); the
// additions per sample are the same and in the same order either way.
// (Always inlined: the eight-wide form is compiled for AVX2 only inside its
// caller.)
template <typename Vec, std::size_t chunks>
[[gnu::always_inline]] inline void AddPatternRow(const float* const* tables, std::uint64_t row, std::uint64_t at,
                                                 Vec* sum) {
    constexpr std::size_t width = sizeof(Vec) / sizeof(float);
    const float* const* t = tables + (row & ringMask) * chunks;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t p = 0; p < blockSize / width; ++p) {
            Vec v;
            std::memcpy(&v, t[c] + at + p * width, sizeof v);
            sum[p] += v;
        }
    }
}

template <typename Vec, std::size_t chunks>
[[gnu::always_inline]] inline void SumPatternBlockWith(const float* const* tables, std::uint64_t first,
                                                       float* block) {
    constexpr std::size_t width = sizeof(Vec) / sizeof(float);
    constexpr std::size_t parts = blockSize / width;
    const std::uint64_t oldest = first - taps;
    Vec a[parts] = {}, b[parts] = {};
#pragma GCC unroll 19
    for (std::uint64_t j = 0; j + 1 < blockRows; j += 2) {
        AddPatternRow<Vec, chunks>(tables, oldest + j, rowPad + taps - 1 - j, a);
        AddPatternRow<Vec, chunks>(tables, oldest + j + 1, rowPad + taps - 2 - j, b);
    }
    AddPatternRow<Vec, chunks>(tables, oldest + blockRows - 1, rowPad + taps - blockRows, a);
    for (std::size_t p = 0; p < parts; ++p) {
        const Vec v = a[p] + b[p];
        std::memcpy(block + p * width, &v, sizeof v);
    }
}

using PatternBlockSum = void (*)(const float* const* tables, std::uint64_t first, float* block);
// The fastest form this processor runs, for the given number of chunks (1 to 3).
PatternBlockSum PatternBlockSumFor(std::size_t chunks);

}  // namespace audio::blep_blocks

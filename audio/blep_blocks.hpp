#pragma once
// The renderer's inner loops: where pending changes are kept, and how
// output samples are made from them. For BlepRenderer only.
//
// Pending changes are rows of BlepKernel::taps values, one per output sample
// k in which changes fell, kept in a ring by k. Row k adds to output samples
// k + 1 - HalfWidth .. k + HalfWidth (indices k + 1 .. k + taps, counting
// samples from -HalfWidth). On exact and interpolated grids output samples
// are made eight at a time: each block reads an eight-wide slice of every
// row that reaches any of its samples. Rows carry zeros on both sides so
// that those slices may hang over a row's ends. On pattern grids a row is
// not stored but looked up, one table row per chunk, and added into a
// window of pending samples (below).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/blep_kernel.hpp"
#include "audio/phase_grid.hpp"

namespace audio::blep_blocks {

inline constexpr std::uint64_t taps = BlepKernel::taps;
inline constexpr std::uint64_t BlockSize = 8;
inline constexpr std::uint64_t RowPad = 8;
inline constexpr std::uint64_t RowStride = taps + 2 * RowPad;
// Ring rows: output samples that may hold pending changes at once.
inline constexpr std::uint64_t RingRows = 128;
inline constexpr std::uint64_t RingMask = RingRows - 1;
// Rows the ring must keep: those a block still reads, and the next block's.
inline constexpr std::uint64_t RingReach = taps + 2 * BlockSize;
// Rows one block reads.
inline constexpr std::uint64_t BlockRows = taps + BlockSize - 1;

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
    constexpr std::uint64_t next = RowStride - 1;  // from one row's slice to the next row's
    const std::uint64_t oldest = first - taps;
    Vec4 lowA{}, highA{}, lowB{}, highB{};
    if ((oldest & RingMask) + BlockRows <= RingRows) {
        const float* p = ring + (oldest & RingMask) * RowStride + RowPad + (taps - 1);
#pragma GCC unroll 20
        for (std::uint64_t j = 0; j + 1 < BlockRows; j += 2) {
            lowA += Load4(p);
            highA += Load4(p + 4);
            lowB += Load4(p + next);
            highB += Load4(p + next + 4);
            p += 2 * next;
        }
        lowA += Load4(p);
        highA += Load4(p + 4);
    } else {  // the rows wrap around the ring's end
        for (std::uint64_t j = 0; j < BlockRows; ++j) {
            const float* p = ring + ((oldest + j) & RingMask) * RowStride + (RowPad + taps - 1 - j);
            (j % 2 ? lowB : lowA) += Load4(p);
            (j % 2 ? highB : highA) += Load4(p + 4);
        }
    }
    Store4(block, lowA + lowB);
    Store4(block + 4, highA + highB);
}

// --- pattern grids ------------------------------------------------------------
// Rows are taken eight at a time, in groups from multiples of eight: group g
// (rows 8g .. 8g + 7) reaches indices 8g + 1 .. 8g + 39, held in a window of
// five eight-wide vectors from index 8g. Once a group is in, the window's
// first vector is final: it goes out, and the window moves on by eight. The
// window stays in registers while groups follow each other, and each row's
// table rows are looked up once (not once per block of samples it reaches).
// Sums are kept apart for even and odd rows, so that additions do not wait
// on each other; per sample, the rows come in the same order whichever call
// adds them, so the output does not depend on how the stream was cut.
inline constexpr std::size_t WindowVectors = 5;
inline constexpr std::size_t WindowSize = WindowVectors * BlockSize;
inline constexpr std::uint32_t LevelBit = std::uint32_t{1} << 31;
static_assert(PhaseGrid::MaxPatternPhases < 31);

struct PatternState {
    // Ring by row: the phases that changed in row k (bit p for phase p),
    // and in LevelBit the level after its last change; cleared once taken.
    std::uint32_t* patterns;
    // Ring by index: the ideal level there, that after row index - 1 - HalfWidth.
    float* levels;
    std::size_t chunks;
    const float* tables[3];  // each chunk's row for pattern 0 (PhaseGrid::Chunk::Row)
    std::uint32_t first[3];
    std::uint32_t bits[3];
    int level;  // the level after the last row taken
    // The window: what the rows taken add to indices from the first row of
    // the group being taken, rounded down to a multiple of eight.
    alignas(32) float even[WindowSize];
    alignas(32) float odd[WindowSize];
};

struct PatternKernels {
    // Takes `groups` whole groups from row `first` (a multiple of eight; no
    // row of them taken yet) and writes indices first .. first + 8 * groups - 1
    // to out.
    void (*takeGroups)(PatternState& s, std::uint64_t first, std::size_t groups, float* out);
    // Takes row k alone (the rows before it in its group already taken).
    void (*takeRow)(PatternState& s, std::uint64_t k);
};
// The fastest form this processor runs, for the state's number of chunks (1 to 3).
PatternKernels PatternKernelsFor(std::size_t chunks);

// The window's first vector is final: move on by eight.
void ShiftWindow(PatternState& s);
// Index `index` in the window's first vector, once final.
inline float WindowValue(const PatternState& s, std::uint64_t index) {
    const std::uint64_t t = index % BlockSize;
    return s.levels[index & RingMask] + (s.even[t] + s.odd[t]);
}

}  // namespace audio::blep_blocks

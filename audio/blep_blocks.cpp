#include "audio/blep_blocks.hpp"

namespace audio::blep_blocks {
namespace {

constexpr std::uint64_t LevelLead = BlepKernel::HalfWidth + 1;  // row k's level holds from index k + 17
constexpr std::size_t stride = PhaseGrid::PatternStride;

// Four or eight floats, and the same bits as integers, to flip signs.
template <typename Vec>
struct Lanes;
template <>
struct Lanes<Vec4> {
    using Bits = std::uint32_t __attribute__((vector_size(16)));
};
using Vec8 = float __attribute__((vector_size(32)));
template <>
struct Lanes<Vec8> {
    using Bits = std::uint32_t __attribute__((vector_size(32)));
};

template <std::size_t chunks>
struct RowTables {
    const float* row[chunks];  // entry 0 of each chunk's table row
    std::uint32_t sign[chunks];  // the sign bit, set where the level before the chunk is 1
};

// The grid's chunk layout, copied out of the state so that the compiler
// keeps it in registers across the rings' stores.
template <std::size_t chunks>
struct Layout {
    const float* tables[chunks];
    std::uint32_t first[chunks];
    std::uint32_t mask[chunks];
    explicit Layout(const PatternState& s) {
        for (std::size_t c = 0; c < chunks; ++c) {
            tables[c] = s.tables[c];
            first[c] = s.first[c];
            mask[c] = (std::uint32_t{1} << s.bits[c]) - 1;
        }
    }
};

// Row k's table rows, and its level for the ring of levels. `level` is the
// level after row k - 1, and becomes that after row k.
template <std::size_t chunks>
[[gnu::always_inline]] inline RowTables<chunks> LookUpRow(PatternState& s, const Layout<chunks>& layout,
                                                          std::uint64_t k, int& level) {
    const std::uint64_t r = k & RingMask;
    const std::uint32_t word = s.patterns[r];
    s.patterns[r] = 0;
    const std::uint32_t pattern = word & ~LevelBit;
    // The level after the row is its last change's, or the one before it;
    // taking it from there keeps rows from waiting on each other.
    const int after = pattern ? static_cast<int>(word >> 31) : level;
    std::uint32_t before = static_cast<std::uint32_t>(after) ^ static_cast<std::uint32_t>(__builtin_parity(pattern));
    RowTables<chunks> t;
    for (std::size_t c = 0; c < chunks; ++c) {
        const std::uint32_t bits = (pattern >> layout.first[c]) & layout.mask[c];
        t.row[c] = layout.tables[c] + bits * stride;
        t.sign[c] = before << 31;
        before ^= static_cast<std::uint32_t>(__builtin_parity(bits));
    }
    s.levels[(k + LevelLead) & RingMask] = static_cast<float>(after);
    level = after;
    return t;
}

// Adds the row at place i of its group to the window's sums: entries
// 8v - i - 1 .. 8v - i + 6 of its table rows to vector v. (Entries outside
// 0 .. taps - 1 are the tables' zero padding; for i = 7 and v = 0 that is
// all of them.)
template <typename Vec, std::size_t chunks>
[[gnu::always_inline]] inline void AddRow(Vec* sums, const RowTables<chunks>& t, std::size_t i) {
    using Bits = typename Lanes<Vec>::Bits;
    constexpr std::size_t width = sizeof(Vec) / sizeof(float);
    constexpr std::size_t parts = BlockSize / width;
    for (std::size_t c = 0; c < chunks; ++c) {
        for (std::size_t v = (i == BlockSize - 1 ? 1 : 0); v < WindowVectors; ++v) {
            const float* p = t.row[c] + v * BlockSize - i - 1;
            for (std::size_t q = 0; q < parts; ++q) {
                Vec x;
                std::memcpy(&x, p + q * width, sizeof x);
                // Negating by the sign bit is exact: the sums are those of the
                // full table with both levels.
                sums[v * parts + q] += reinterpret_cast<Vec>(reinterpret_cast<Bits>(x) ^ t.sign[c]);
            }
        }
    }
}

template <typename Vec>
[[gnu::always_inline]] inline void Load(Vec* sums, const float* from, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) std::memcpy(&sums[j], from + j * (sizeof(Vec) / sizeof(float)), sizeof(Vec));
}
template <typename Vec>
[[gnu::always_inline]] inline void Store(float* to, const Vec* sums, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) std::memcpy(to + j * (sizeof(Vec) / sizeof(float)), &sums[j], sizeof(Vec));
}

template <typename Vec, std::size_t chunks>
[[gnu::always_inline]] inline void TakeGroupsWith(PatternState& s, std::uint64_t first, std::size_t groups, float* out) {
    constexpr std::size_t width = sizeof(Vec) / sizeof(float);
    constexpr std::size_t parts = BlockSize / width;
    constexpr std::size_t n = WindowVectors * parts;
    const Layout<chunks> layout(s);
    Vec even[n], odd[n];
    Load(even, s.even, n);
    Load(odd, s.odd, n);
    int level = s.level;
    for (std::size_t g = 0; g < groups; ++g, first += BlockSize, out += BlockSize) {
#pragma GCC unroll 4
        for (std::size_t i = 0; i < BlockSize; i += 2) {
            AddRow<Vec, chunks>(even, LookUpRow<chunks>(s, layout, first + i, level), i);
            AddRow<Vec, chunks>(odd, LookUpRow<chunks>(s, layout, first + i + 1, level), i + 1);
        }
        // The first vector is final: level plus both sums, as WindowValue.
        for (std::size_t q = 0; q < parts; ++q) {
            Vec level8;
            std::memcpy(&level8, s.levels + (first & RingMask) + q * width, sizeof level8);
            const Vec y = level8 + (even[q] + odd[q]);
            std::memcpy(out + q * width, &y, sizeof y);
        }
        for (std::size_t j = 0; j + parts < n; ++j) {
            even[j] = even[j + parts];
            odd[j] = odd[j + parts];
        }
        for (std::size_t j = n - parts; j < n; ++j) even[j] = odd[j] = Vec{};
    }
    Store(s.even, even, n);
    Store(s.odd, odd, n);
    s.level = level;
}

// One row at a time, in the window in memory: the same additions as
// TakeGroupsWith, lane by lane, so either gives the same sums.
template <std::size_t chunks>
void TakeRow(PatternState& s, std::uint64_t k) {
    constexpr std::size_t n = WindowVectors * (BlockSize / 4);
    const Layout<chunks> layout(s);
    const RowTables<chunks> t = LookUpRow<chunks>(s, layout, k, s.level);
    float* const window = k % 2 ? s.odd : s.even;
    Vec4 sums[n];
    Load(sums, window, n);
    AddRow<Vec4, chunks>(sums, t, k % BlockSize);
    Store(window, sums, n);
}

template <std::size_t chunks>
void Take4(PatternState& s, std::uint64_t first, std::size_t groups, float* out) {
    TakeGroupsWith<Vec4, chunks>(s, first, groups, out);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <std::size_t chunks>
__attribute__((target("avx2,popcnt"))) void Take8(PatternState& s, std::uint64_t first, std::size_t groups,
                                                   float* out) {
    TakeGroupsWith<Vec8, chunks>(s, first, groups, out);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    return has;
}
#endif

}  // namespace

PatternKernels PatternKernelsFor(std::size_t chunks) {
    const auto rowFor = chunks == 1 ? &TakeRow<1> : chunks == 2 ? &TakeRow<2> : &TakeRow<3>;
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2()) return {chunks == 1 ? &Take8<1> : chunks == 2 ? &Take8<2> : &Take8<3>, rowFor};
#endif
    return {chunks == 1 ? &Take4<1> : chunks == 2 ? &Take4<2> : &Take4<3>, rowFor};
}

void ShiftWindow(PatternState& s) {
    std::memmove(s.even, s.even + BlockSize, (WindowSize - BlockSize) * sizeof(float));
    std::memmove(s.odd, s.odd + BlockSize, (WindowSize - BlockSize) * sizeof(float));
    std::memset(s.even + WindowSize - BlockSize, 0, BlockSize * sizeof(float));
    std::memset(s.odd + WindowSize - BlockSize, 0, BlockSize * sizeof(float));
}

}  // namespace audio::blep_blocks

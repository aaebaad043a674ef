#pragma once
// One sample's port writes: level k is `on` k times, then `off` for the rest
// of the N writes. The dispatch on k selects one fixed, unrolled sequence of
// writes; no single write depends on a branch of its own.
#include <cstdint>
#include <utility>

// Every write must land in the caller's loop. Clang stops inlining at the
// dispatch's recursion unless told; GCC inlines it all by itself and lays
// the loop out better (about 15% faster) when left to it.
#if defined(__clang__)
#define SYNTH_WRITE_INLINE [[gnu::always_inline]] inline
#else
#define SYNTH_WRITE_INLINE inline
#endif

namespace synth {

struct NoGap {
    void operator()() const {}
};

template <unsigned K, class B, class Gap, unsigned... I>
SYNTH_WRITE_INLINE void WriteSequence(B& bus, std::uint8_t on, std::uint8_t off, Gap gap, std::integer_sequence<unsigned, I...>) {
    constexpr unsigned N = sizeof...(I);
    ((bus.Out61(I < K ? on : off), I + 1 < N ? gap() : void()), ...);
}

template <unsigned N, unsigned K, class B, class Gap>
SYNTH_WRITE_INLINE void WritePattern(B& bus, std::uint8_t on, std::uint8_t off, Gap gap) {
    WriteSequence<K>(bus, on, off, gap, std::make_integer_sequence<unsigned, N>{});
}

// Writes level k (k < N: the last write of a sample is always `off`); `gap`
// runs between two writes of the sample. Levels at or above N - 1 all take
// the last pattern, so no byte can leave the dispatch.
template <unsigned N, class B, class Gap = NoGap, unsigned K = 0>
SYNTH_WRITE_INLINE void WriteLevel(B& bus, unsigned k, std::uint8_t on, std::uint8_t off, Gap gap = {}) {
    if constexpr (K + 1 == N) {
        WritePattern<N, K>(bus, on, off, gap);
    } else if (k == K) {
        WritePattern<N, K>(bus, on, off, gap);
    } else {
        WriteLevel<N, B, Gap, K + 1>(bus, k, on, off, gap);
    }
}

}  // namespace synth

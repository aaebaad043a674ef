#include "audio/audio_sink.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace audio {

AudioSink::AudioSink(int sampleRate) : sampleRate_(sampleRate) {
    if (sampleRate < 1000 || sampleRate > 768000) {
        throw std::invalid_argument("sample rate " + std::to_string(sampleRate) + " Hz is out of range (1000-768000)");
    }
}

namespace {

// Eight samples of ToInt16 at a time, in the compiler's vector types (SSE2
// natively, SIMD128 in WebAssembly). A loop of the scalar form is not
// vectorised: its compares may trap on NaN, so the compiler keeps them as
// branches.
typedef float Floats __attribute__((vector_size(16)));
typedef std::int32_t Ints __attribute__((vector_size(16)));
typedef std::int16_t Shorts __attribute__((vector_size(16)));

// The same rule in another order: clipped first (x > c ? x : c is the
// processor's max, NaN giving c, and likewise min), then half a step away
// from zero by the sign's bit. Inside the clip points it is the same sum;
// at them, 32767.5 and -32767.5 truncate to the clip values.
Ints Rounded(Floats x) {
    Floats scaled = x * 32767.0f;
#if defined(__SSE2__)
    // MAXPS and MINPS are these selects, exactly (the second operand where
    // either is NaN); the compiler does not see it.
    scaled = _mm_min_ps(_mm_max_ps(scaled, Floats{} - 32767.0f), Floats{} + 32767.0f);
#else
    scaled = scaled > -32767.0f ? scaled : Floats{} - 32767.0f;  // NaN as well
    scaled = scaled < 32767.0f ? scaled : Floats{} + 32767.0f;
#endif
    const Ints sign = reinterpret_cast<Ints>(scaled) & static_cast<std::int32_t>(0x80000000u);
    const Floats half = reinterpret_cast<Floats>(reinterpret_cast<Ints>(Floats{} + 0.5f) | sign);
    return __builtin_convertvector(scaled + half, Ints);
}

// Two vectors of values in [-32767, 32767] as one of 16 bits: the
// processor's saturating pack, which saturates nothing here.
Shorts Narrow(Ints low, Ints high) {
#if defined(__SSE2__)
    return reinterpret_cast<Shorts>(_mm_packs_epi32(reinterpret_cast<__m128i>(low), reinterpret_cast<__m128i>(high)));
#elif defined(__wasm_simd128__)
    return reinterpret_cast<Shorts>(wasm_i16x8_narrow_i32x4(reinterpret_cast<v128_t>(low), reinterpret_cast<v128_t>(high)));
#else
    const auto l = reinterpret_cast<Shorts>(low), h = reinterpret_cast<Shorts>(high);
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_shufflevector(l, h, 0, 2, 4, 6, 8, 10, 12, 14);
    else
        return __builtin_shufflevector(l, h, 1, 3, 5, 7, 9, 11, 13, 15);
#endif
}

// The samples in the machine's own byte order, stored two bytes a sample
// at `out`.
void Convert(std::span<const float> in, unsigned char* out) {
    const float* from = in.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats low, high;
        std::memcpy(&low, from + i, sizeof low);
        std::memcpy(&high, from + i + 4, sizeof high);
        const Shorts v = Narrow(Rounded(low), Rounded(high));
        std::memcpy(out + 2 * i, &v, sizeof v);
    }
    for (; i < n; ++i) {
        const std::int16_t v = ToInt16(from[i]);
        std::memcpy(out + 2 * i, &v, sizeof v);
    }
}

}  // namespace

void ToInt16(std::span<const float> in, std::int16_t* out) { Convert(in, reinterpret_cast<unsigned char*>(out)); }

void ToInt16LittleEndian(std::span<const float> in, unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        Convert(in, out);
    } else {
        for (float x : in) {
            const auto v = static_cast<std::uint16_t>(ToInt16(x));
            *out++ = static_cast<unsigned char>(v & 0xFF);
            *out++ = static_cast<unsigned char>(v >> 8);
        }
    }
}

void AudioSink::Write(std::span<const float> samples) {
    ThrowIfStopped();
    if (!samples.empty()) WriteSamples(samples);
}

}  // namespace audio

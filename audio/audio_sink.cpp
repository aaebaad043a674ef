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

Ints Rounded(Floats x) {
    const Floats scaled = x * 32767.0f;
    Floats rounded = scaled + (scaled < 0 ? Floats{} - 0.5f : Floats{} + 0.5f);
    rounded = scaled >= 32767.0f ? Floats{} + 32767.0f : rounded;
    rounded = scaled > -32767.0f ? rounded : Floats{} - 32767.0f;  // NaN as well
    return __builtin_convertvector(rounded, Ints);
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

}  // namespace

void ToInt16(std::span<const float> in, std::int16_t* out) {
    const float* from = in.data();
    const std::size_t n = in.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Floats low, high;
        std::memcpy(&low, from + i, sizeof low);
        std::memcpy(&high, from + i + 4, sizeof high);
        const Shorts v = Narrow(Rounded(low), Rounded(high));
        std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < n; ++i) out[i] = ToInt16(from[i]);
}

void ToInt16LittleEndian(std::span<const float> in, unsigned char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        // The samples' own bytes are already in order: convert in blocks on
        // the stack and copy them out.
        constexpr std::size_t Block = 1024;
        std::int16_t block[Block];
        for (std::size_t at = 0; at < in.size(); at += Block) {
            const std::span<const float> part = in.subspan(at, std::min(Block, in.size() - at));
            ToInt16(part, block);
            std::memcpy(out + 2 * at, block, 2 * part.size());
        }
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

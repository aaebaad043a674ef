// The block conversion to 16-bit samples gives what the one-sample rule
// gives, bit for bit, for every kind of float: NaNs of either sign,
// infinities, subnormals, the clip points and the halves where rounding
// turns; and at every offset and length, so that the vector body and its
// scalar tail are both covered.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/audio_sink.hpp"

namespace {

// The rule as first written, with branches: the reference.
std::int16_t Reference(float x) {
    const float scaled = x * 32767.0f;
    if (!(scaled > -32767.0f)) return -32767;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}

void ExpectSame(const std::vector<float>& in) {
    std::vector<std::int16_t> out(in.size());
    audio::ToInt16(in, out.data());
    std::vector<unsigned char> bytes(2 * in.size());
    audio::ToInt16LittleEndian(in, bytes.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::int16_t want = Reference(in[i]);
        ASSERT_EQ(out[i], want) << "x = " << in[i] << " (bits 0x" << std::hex << std::bit_cast<std::uint32_t>(in[i])
                                << ")";
        ASSERT_EQ(audio::ToInt16(in[i]), want) << in[i];
        ASSERT_EQ(bytes[2 * i] | bytes[2 * i + 1] << 8, static_cast<std::uint16_t>(want)) << in[i];
    }
}

TEST(Int16Conversion, EveryKindOfFloatAsTheOneSampleRule) {
    std::vector<float> in;
    // A stride through all 2^32 bit patterns: every exponent, both signs.
    for (std::uint64_t bits = 0; bits < (std::uint64_t{1} << 32); bits += 65521)
        in.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
    constexpr float Inf = std::numeric_limits<float>::infinity();
    for (float x : {0.0f, -0.0f, Inf, -Inf, std::numeric_limits<float>::quiet_NaN(),
                    -std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1.0f, -1.0f,
                    std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f), 2.0f, -2.0f, 1e30f, -1e30f})
        in.push_back(x);
    // Around the halves where rounding turns, near zero and near full scale.
    for (int k : {0, 1, 2, 16383, 32765, 32766}) {
        for (int sign : {1, -1}) {
            float x = static_cast<float>(sign) * (static_cast<float>(k) + 0.5f) / 32767.0f;
            for (int step = 0; step < 8; ++step) x = std::nextafter(x, 0.0f);
            for (int step = 0; step < 16; ++step, x = std::nextafter(x, static_cast<float>(sign) * 2.0f))
                in.push_back(x);
        }
    }
    ExpectSame(in);
}

TEST(Int16Conversion, EveryOffsetAndLength) {
    std::vector<float> all;
    for (int i = 0; i < 40; ++i) all.push_back(std::sin(static_cast<float>(i)) * 1.2f);
    for (std::size_t from = 0; from < 5; ++from)
        for (std::size_t n = 0; from + n <= all.size(); ++n)
            ExpectSame(std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(from),
                                          all.begin() + static_cast<std::ptrdiff_t>(from + n)));
}

}  // namespace

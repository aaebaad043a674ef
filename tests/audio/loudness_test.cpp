// BS.1770 loudness and true peak on signals whose figures are known.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "audio/loudness.hpp"

namespace {

std::vector<float> Sine(double rate, double hz, double amplitude, double seconds, double phase = 0) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate + phase));
    return x;
}

double Measure(double rate, const std::vector<float>& x) {
    audio::LoudnessMeter m(rate);
    m.Add(x);
    return m.integratedLufs();
}

// A full-scale sine near 1 kHz in one channel reads -3.01 LUFS at any rate.
TEST(Loudness, AFullScaleSineReadsMinus3Lufs) {
    for (double rate : {48000.0, 44100.0, 96000.0, 22050.0}) {
        EXPECT_NEAR(Measure(rate, Sine(rate, 997, 1.0, 5)), -3.01, 0.05) << rate;
        EXPECT_NEAR(Measure(rate, Sine(rate, 997, 0.1, 5)), -23.01, 0.05) << rate;
    }
}

// The K-weighting lifts the treble (by 3.3 dB at 8 kHz, as ffmpeg's ebur128
// reads it too) and cuts the deep bass.
TEST(Loudness, WeightsTrebleUpAndDeepBassDown) {
    EXPECT_NEAR(Measure(48000, Sine(48000, 8000, 1.0, 3)), -3.01 + 3.35, 0.1);
    EXPECT_LT(Measure(48000, Sine(48000, 20, 1.0, 3)), -3.01 - 10);
}

// Silence and quiet stretches do not pull the figure down.
TEST(Loudness, GatesOutSilenceAndQuietParts) {
    std::vector<float> x = Sine(48000, 997, 0.5, 30);
    const double loud = Measure(48000, x);
    x.resize(x.size() + 48000 * 20, 0.0f);  // 20 s of silence
    EXPECT_NEAR(Measure(48000, x), loud, 0.05);
    const std::vector<float> quiet = Sine(48000, 997, 0.5 / 100, 6);  // 40 dB down: under the relative gate
    x.insert(x.end(), quiet.begin(), quiet.end());
    EXPECT_NEAR(Measure(48000, x), loud, 0.05);
}

TEST(Loudness, SilenceAndTooShortAreMinusInfinity) {
    EXPECT_EQ(Measure(48000, std::vector<float>(48000 * 2, 0.0f)), -INFINITY);
    EXPECT_EQ(Measure(48000, Sine(48000, 997, 1.0, 0.3)), -INFINITY);  // no whole 400 ms block
    audio::LoudnessMeter m(48000);
    EXPECT_EQ(m.truePeakDb(), -INFINITY);
}

// A sine at a quarter of the rate, sampled 45 degrees off its crests:
// every sample is at 0.707 of the peak, which lies between them.
TEST(Loudness, TruePeakFindsThePeakBetweenSamples) {
    for (double rate : {48000.0, 44100.0}) {
        std::vector<float> x = Sine(rate, rate / 4, 1.0, 1, std::numbers::pi / 4);
        // Faded in: an abrupt start would overshoot between samples.
        const std::size_t fade = x.size() / 10;
        for (std::size_t i = 0; i < fade; ++i)
            x[i] *= static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade)));
        audio::LoudnessMeter m(rate);
        m.Add(x);
        EXPECT_NEAR(m.samplePeakDb(), -3.01, 0.01) << rate;
        EXPECT_NEAR(m.truePeakDb(), 0.0, 0.04) << rate;
    }
    audio::LoudnessMeter m(48000);
    m.Add(Sine(48000, 1000, 0.5, 1));
    EXPECT_NEAR(m.truePeakDb(), 20 * std::log10(0.5), 0.02);
}

}  // namespace

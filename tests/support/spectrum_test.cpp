#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/spectrum.hpp"

namespace support {
namespace {

// A sine of `cycles` whole cycles over n samples, plus a tone 60 dB down
// halfway between two of its harmonics.
std::vector<float> TwoTones(std::size_t n, int cycles) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        x[i] = static_cast<float>(std::sin(2 * std::numbers::pi * cycles * t) +
                                  1e-3 * std::sin(2 * std::numbers::pi * (2.5 * cycles) * t));
    }
    return x;
}

TEST(Spectrum, SplitsPowerBetweenHarmonicsAndTheRest) {
    // A power of two and a length that is not: both paths of the DFT.
    for (std::size_t n : {std::size_t{8192}, std::size_t{7000}}) {
        const std::vector<float> x = TwoTones(n, 50);
        const std::vector<double> power = PowerSpectrum(x);
        EXPECT_NEAR(power[50], 0.25, 1e-6) << n;  // (1/2)^2 of a unit sine
        const HarmonicPower split = SplitAtHarmonics(x, 50, static_cast<double>(n), 1, static_cast<double>(n) / 2);
        EXPECT_NEAR(split.OtherDb(), -60.0, 0.01) << n;
        EXPECT_EQ(StrongestFrequency(x, static_cast<double>(n), 1, static_cast<double>(n) / 2), 50.0);
    }
}

}  // namespace
}  // namespace support

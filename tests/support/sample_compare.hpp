#pragma once
// Measures for comparing two renders, for tests and benches.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

namespace support {

// The largest magnitude: a test that compares two renders checks with it
// that there was sound to compare.
inline float Peak(std::span<const float> samples) {
    float peak = 0;
    for (float x : samples) peak = std::max(peak, std::fabs(x));
    return peak;
}

// The rms of got - want relative to want's rms, in dB, over the samples
// both have (a huge negative number where they are the same).
inline double DifferenceDb(std::span<const float> want, std::span<const float> got) {
    double signal = 0, diff = 0;
    const std::size_t n = std::min(want.size(), got.size());
    for (std::size_t i = 0; i < n; ++i) {
        signal += double(want[i]) * want[i];
        const double d = double(want[i]) - got[i];
        diff += d * d;
    }
    return 10 * std::log10((diff + 1e-300) / signal);
}

}  // namespace support

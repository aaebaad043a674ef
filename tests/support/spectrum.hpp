#pragma once
// Spectra of rendered audio, exact for signals that span whole periods.
#include <cstdint>
#include <span>
#include <vector>

namespace support {

// |X_k|^2 / n^2 for bins k = 0 .. n/2 of the DFT of x, any length n.
std::vector<double> PowerSpectrum(std::span<const float> x);

struct HarmonicPower {
    double harmonic = 0;  // power in bins at multiples of the period's frequency
    double other = 0;     // power everywhere else in the band
    double OtherDb() const;  // other relative to harmonic, in dB
};

// x holds exactly `periods` periods of a periodic signal, so its harmonics
// lie on the bins that are multiples of `periods`. Sums the bins between
// lowHz and highHz.
HarmonicPower SplitAtHarmonics(std::span<const float> x, std::uint64_t periods, double sampleRate, double lowHz,
                               double highHz);

// Frequency of the strongest bin between lowHz and highHz.
double StrongestFrequency(std::span<const float> x, double sampleRate, double lowHz, double highHz);

}  // namespace support

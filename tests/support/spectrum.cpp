/*
 * Computes the spectrum of a real signal at its own length and without a window, so whole periods
 * fall on single bins. Dft runs one radix-2 transform when the length is a power of two, and
 * otherwise a chirp convolution made of three. PowerSpectrum scales the result, and the two band
 * measures each call it and scan the bins from 1 up, which leaves out the constant part.
 */
#include "tests/support/spectrum.hpp"

#include <cmath>
#include <complex>
#include <numbers>

namespace support {
namespace {

using Complex = std::complex<double>;

// Works in place and needs a power-of-two size, on which both the bit reversal and the doubling of
// len depend. Only the inverse divides by n, so a forward and an inverse pass restore the input.
void Fft(std::vector<Complex>& a, bool inverse) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j with the carry running from the top bit down, which makes j the bit
        // reversal of i: for n = 8 it goes 4, 2, 6, 1, 5, 3, 7. The i < j test swaps each pair
        // once; without it the second swap would undo the first.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = (inverse ? 2 : -2) * std::numbers::pi / static_cast<double>(len);
        std::vector<Complex> twiddle(len / 2);
        for (std::size_t k = 0; k < len / 2; ++k) twiddle[k] = std::polar(1.0, angle * static_cast<double>(k));
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * twiddle[k];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    if (inverse) {
        for (Complex& c : a) c /= static_cast<double>(n);
    }
}

// DFT of any length: Bluestein's chirp, through power-of-two FFTs.
std::vector<Complex> Dft(std::span<const float> x) {
    const std::size_t n = x.size();
    std::size_t m = 1;
    while (m < n) m <<= 1;
    if (m == n) {
        std::vector<Complex> a(x.begin(), x.end());
        Fft(a, false);
        return a;
    }
    while (m < 2 * n - 1) m <<= 1;
    // Since jk = (j^2 + k^2 - (k - j)^2) / 2, the DFT is a convolution with the conjugate chirp
    // between two multiplications by the chirp. m is at least 2n - 1 so that the circular
    // convolution does not wrap onto wanted outputs: n = 7000 needs 13999 and gets 16384.
    std::vector<Complex> chirp(n);
    for (std::size_t k = 0; k < n; ++k) {
        // k^2 mod 2n keeps the angle exact for long inputs.
        const auto k2 = static_cast<std::uint64_t>(k) * k % (2 * n);
        chirp[k] = std::polar(1.0, -std::numbers::pi * static_cast<double>(k2) / static_cast<double>(n));
    }
    std::vector<Complex> a(m), b(m);
    for (std::size_t k = 0; k < n; ++k) a[k] = static_cast<double>(x[k]) * chirp[k];
    b[0] = std::conj(chirp[0]);
    // The chirp is even in k, so the lag -k has the same value and is stored at m - k, where the
    // circular convolution looks for it.
    for (std::size_t k = 1; k < n; ++k) b[k] = b[m - k] = std::conj(chirp[k]);
    Fft(a, false);
    Fft(b, false);
    for (std::size_t k = 0; k < m; ++k) a[k] *= b[k];
    Fft(a, true);
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = a[k] * chirp[k];
    return out;
}

}  // namespace

std::vector<double> PowerSpectrum(std::span<const float> x) {
    const std::vector<Complex> spectrum = Dft(x);
    const double scale = 1.0 / (static_cast<double>(x.size()) * static_cast<double>(x.size()));
    // Real input mirrors its upper bins, so n/2 + 1 are enough: 3501 for n = 7000. The mirrored
    // half is not added in, which is why a unit sine reads 0.25 and not 0.5.
    std::vector<double> power(x.size() / 2 + 1);
    for (std::size_t k = 0; k < power.size(); ++k) power[k] = std::norm(spectrum[k]) * scale;
    return power;
}

double HarmonicPower::OtherDb() const { return 10.0 * std::log10(other / harmonic); }

HarmonicPower SplitAtHarmonics(std::span<const float> x, std::uint64_t periods, double sampleRate, double lowHz,
                               double highHz) {
    const std::vector<double> power = PowerSpectrum(x);
    const double binHz = sampleRate / static_cast<double>(x.size());
    HarmonicPower split;
    // Bin 0 would pass the k % periods test below and count the constant part as a harmonic.
    for (std::size_t k = 1; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f < lowHz || f > highHz) continue;
        (k % periods == 0 ? split.harmonic : split.other) += power[k];
    }
    return split;
}

double StrongestFrequency(std::span<const float> x, double sampleRate, double lowHz, double highHz) {
    const std::vector<double> power = PowerSpectrum(x);
    const double binHz = sampleRate / static_cast<double>(x.size());
    // 0 means no bin taken yet, so the first bin in the band is accepted whatever its power. If no
    // bin lies in the band, the result is 0 Hz.
    std::size_t best = 0;
    for (std::size_t k = 1; k < power.size(); ++k) {
        const double f = static_cast<double>(k) * binHz;
        if (f >= lowHz && f <= highHz && (best == 0 || power[k] > power[best])) best = k;
    }
    return static_cast<double>(best) * binHz;
}

}  // namespace support

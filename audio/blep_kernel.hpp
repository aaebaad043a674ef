#pragma once
// The band-limited step: how the output filter answers one change of the
// speaker level. Times are in output samples, the change at t = 0.
//
// The filter is a Kaiser-windowed sinc, zero-phase (centred on the change), so
// a change at time t0 is heard at t0 and not a few samples later. Its figures
// for a 48 kHz output: flat within 0.03 dB up to 20 kHz and at least 110 dB
// down from 30 kHz on, so whatever the speaker's on/off pattern holds above
// 30 kHz (the engines' sample rates of 72 and 108 kHz and their harmonics)
// folds back into 0-18 kHz at -110 dB or less. Content between 24 and 30 kHz
// folds into 18-24 kHz, above what anyone hears.
#include <vector>

namespace audio {

struct BlepKernel {
    static constexpr int HalfWidth = 16;           // reach on each side, in samples
    static constexpr int taps = 2 * HalfWidth;     // samples one change touches
    static constexpr double cutoff = 0.5;          // -6 dB point, in units of the sample rate
    static constexpr double KaiserBeta = 11.0;
};

// The modified Bessel function I0, by its series: the Kaiser window's
// (here and in the loudness meter's resampler).
double BesselI0(double x);

// The step's value at time t: 0 up to -HalfWidth, exactly 1/2 at 0, 1 from
// HalfWidth on; symmetric: StepResponse(-t) = 1 - StepResponse(t).
double StepResponse(double t);

// What a change adds on top of the ideal (instant) step, tabulated for the
// change at a fraction f = row / phases of a sample after sample k:
//   rows[row * taps + m] = StepResponse(k + 1 - HalfWidth + m - (k + f))
//                          - (m >= HalfWidth ? 1 : 0)
// for samples k + 1 - HalfWidth + m, m = 0 .. taps - 1, rows 0 .. rowCount - 1.
// The ideal step itself lands on sample k + 1. Rows past `phases` continue
// the same formula (f >= 1), which gives the last row for interpolation.
std::vector<float> ResidualRows(int phases, int rowCount);

}  // namespace audio

#pragma once
// The band-limited step: how the output filter answers one change of the
// speaker level. Times are in output samples, the change at t = 0.
//
// The filter is a Kaiser-windowed sinc, zero-phase (centred on the change), so
// a change at time t0 is heard at t0 and not a few samples later. It has two
// shapes of the same reach, chosen by the output rate (KernelFor):
// - Wide (cutoff at half the rate, beta 11), from 48 kHz on and below
//   44.1 kHz: at 48 kHz flat within 0.03 dB up to 20 kHz and at least 110 dB
//   down from 30 kHz on, so whatever the speaker's on/off pattern holds above
//   30 kHz (the engines' sample rates of 72 and 108 kHz and their harmonics)
//   folds back into 0-18 kHz at -110 dB or less. Content between 24 and
//   30 kHz folds into 18-24 kHz, above what anyone hears.
// - Narrow (cutoff at 0.45 of the rate, beta 13.5), from 44.1 kHz up to
//   48 kHz, where the wide shape's stop band (from 0.625 of the rate) would
//   fold into 16.5-18 kHz: at 44.1 kHz flat within 0.06 dB up to 16 kHz
//   (-1.3 dB at 18 kHz) and at least 130 dB down from 26 kHz on, which folds
//   to 18 kHz. Below 44.1 kHz no shape of this reach keeps 0-18 kHz both
//   flat and clean, and the wide one stays.
#include <array>
#include <vector>

namespace audio {

struct BlepKernel {
    static constexpr int HalfWidth = 16;           // reach on each side, in samples
    static constexpr int taps = 2 * HalfWidth;     // samples one change touches
};

enum class KernelKind { Wide, Narrow };

struct KernelShape {
    double cutoff;      // -6 dB point, in units of the sample rate
    double kaiserBeta;
};

// By KernelKind.
inline constexpr std::array<KernelShape, 2> KernelShapes = {{
    {0.5, 11.0},
    {0.45, 13.5},
}};

inline const KernelShape& ShapeOf(KernelKind kind) { return KernelShapes[static_cast<std::size_t>(kind)]; }

// The shape for an output rate (see above).
KernelKind KernelFor(int sampleRate);

// The modified Bessel function I0, by its series: the Kaiser window's
// (here and in the loudness meter's resampler).
double BesselI0(double x);

// The step's value at time t: 0 up to -HalfWidth, exactly 1/2 at 0, 1 from
// HalfWidth on; symmetric: StepResponse(-t) = 1 - StepResponse(t).
double StepResponse(KernelKind kind, double t);

// What a change adds on top of the ideal (instant) step, tabulated for the
// change at a fraction f = row / phases of a sample after sample k:
//   rows[row * taps + m] = StepResponse(k + 1 - HalfWidth + m - (k + f))
//                          - (m >= HalfWidth ? 1 : 0)
// for samples k + 1 - HalfWidth + m, m = 0 .. taps - 1, rows 0 .. rowCount - 1.
// The ideal step itself lands on sample k + 1. Rows past `phases` continue
// the same formula (f >= 1), which gives the last row for interpolation.
std::vector<float> ResidualRows(KernelKind kind, int phases, int rowCount);

}  // namespace audio

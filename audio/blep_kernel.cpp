#include "audio/blep_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace audio {
namespace {

constexpr int W = BlepKernel::HalfWidth;
// Grid of the precomputed step, per sample; cubic Hermite interpolation with
// the exact slope keeps the error near 1e-11 at this spacing.
constexpr int GridPerSample = 256;
constexpr int GridPoints = W * GridPerSample + 1;  // t = 0 .. W

// Windowed sinc, not yet normalised; zero outside (-W, W).
double Impulse(double t) {
    const double x = t / W;
    if (std::fabs(x) >= 1.0) return 0.0;
    const double fc = BlepKernel::cutoff;
    const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
    static const double windowScale = 1.0 / BesselI0(BlepKernel::KaiserBeta);
    return sinc * BesselI0(BlepKernel::KaiserBeta * std::sqrt(1.0 - x * x)) * windowScale;
}

struct StepTable {
    std::array<double, GridPoints> value{};  // step at t = i / GridPerSample, t >= 0
    std::array<double, GridPoints> slope{};  // its derivative there

    StepTable() {
        // 8-point Gauss-Legendre per grid cell: exact to rounding for a
        // function this smooth over 1/256 of a sample.
        static constexpr std::array<double, 4> node = {0.1834346424956498, 0.5255324099163290,
                                                       0.7966664774136267, 0.9602898564975363};
        static constexpr std::array<double, 4> weight = {0.3626837833783620, 0.3137066458778873,
                                                         0.2223810344533745, 0.1012285362903763};
        const double h = 1.0 / GridPerSample;
        std::array<double, GridPoints> integral{};
        for (int i = 1; i < GridPoints; ++i) {
            const double mid = (i - 0.5) * h;
            double cell = 0.0;
            for (std::size_t n = 0; n < node.size(); ++n) {
                cell += weight[n] * (Impulse(mid - node[n] * h / 2) + Impulse(mid + node[n] * h / 2));
            }
            integral[static_cast<std::size_t>(i)] = integral[static_cast<std::size_t>(i) - 1] + cell * h / 2;
        }
        // Normalise so that the step ends at exactly 1: by symmetry the half
        // from 0 to W carries exactly one half.
        const double half = integral[GridPoints - 1];
        for (std::size_t i = 0; i < GridPoints; ++i) {
            value[i] = 0.5 + 0.5 * integral[i] / half;
            slope[i] = 0.5 * Impulse(static_cast<double>(i) * h) / half;
        }
        value[GridPoints - 1] = 1.0;
    }

    double At(double t) const {  // t in [0, W]
        const double x = t * GridPerSample;
        const auto i = static_cast<std::size_t>(std::min(x, double(GridPoints - 2)));
        const double u = x - static_cast<double>(i);
        const double h = 1.0 / GridPerSample;
        const double u2 = u * u;
        const double u3 = u2 * u;
        return (2 * u3 - 3 * u2 + 1) * value[i] + (u3 - 2 * u2 + u) * h * slope[i] +
               (-2 * u3 + 3 * u2) * value[i + 1] + (u3 - u2) * h * slope[i + 1];
    }
};

const StepTable& Table() {
    static const StepTable table;
    return table;
}

}  // namespace

double BesselI0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < 100; ++k) {
        const double q = x / (2.0 * k);
        term *= q * q;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

double StepResponse(double t) {
    if (t <= -W) return 0.0;
    if (t >= W) return 1.0;
    if (t < 0) return 1.0 - Table().At(-t);
    return Table().At(t);
}

std::vector<float> ResidualRows(int phases, int rowCount) {
    constexpr int taps = BlepKernel::taps;
    std::vector<float> rows(static_cast<std::size_t>(rowCount) * taps);
    for (int row = 0; row < rowCount; ++row) {
        const double f = static_cast<double>(row) / phases;
        for (int m = 0; m < taps; ++m) {
            const double t = (1 - W + m) - f;
            const double ideal = m >= W ? 1.0 : 0.0;
            rows[static_cast<std::size_t>(row * taps + m)] = static_cast<float>(StepResponse(t) - ideal);
        }
    }
    return rows;
}

}  // namespace audio

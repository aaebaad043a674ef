#include "audio/step_table.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace audio {
namespace {

constexpr int W = BlepKernel::HalfWidth;

// Windowed sinc, not yet normalised; zero outside (-W, W).
double Impulse(const KernelShape& shape, double windowScale, double t) {
    const double x = t / W;
    if (std::fabs(x) >= 1.0) return 0.0;
    const double fc = shape.cutoff;
    const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * t) / (std::numbers::pi * t);
    return sinc * BesselI0(shape.kaiserBeta * std::sqrt(1.0 - x * x)) * windowScale;
}

}  // namespace

// Here rather than in blep_kernel.cpp: the generator, which links no
// library, needs it too.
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

StepTableValues ComputeStepTable(const KernelShape& shape) {
    const double windowScale = 1.0 / BesselI0(shape.kaiserBeta);
    const auto impulse = [&](double t) { return Impulse(shape, windowScale, t); };
    // 8-point Gauss-Legendre per grid cell: exact to rounding for a
    // function this smooth over 1/256 of a sample.
    static constexpr std::array<double, 4> node = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                                   0.9602898564975363};
    static constexpr std::array<double, 4> weight = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                                     0.1012285362903763};
    constexpr auto points = static_cast<std::size_t>(StepGridPoints);
    const double h = 1.0 / StepGridPerSample;
    std::vector<double> integral(points, 0.0);
    for (std::size_t i = 1; i < points; ++i) {
        const double mid = (static_cast<double>(i) - 0.5) * h;
        double cell = 0.0;
        for (std::size_t n = 0; n < node.size(); ++n) {
            cell += weight[n] * (impulse(mid - node[n] * h / 2) + impulse(mid + node[n] * h / 2));
        }
        integral[i] = integral[i - 1] + cell * h / 2;
    }
    // Normalise so that the step ends at exactly 1: by symmetry the half
    // from 0 to W carries exactly one half.
    StepTableValues table{std::vector<double>(points), std::vector<double>(points)};
    const double half = integral[points - 1];
    for (std::size_t i = 0; i < points; ++i) {
        table.value[i] = 0.5 + 0.5 * integral[i] / half;
        table.slope[i] = 0.5 * impulse(static_cast<double>(i) * h) / half;
    }
    table.value[points - 1] = 1.0;
    return table;
}

}  // namespace audio

/*
 * Evaluates the band-limited step from a table of its non-negative half, mirroring it for earlier
 * times, and tabulates how far it departs from an ideal step.
 */
#include "audio/blep_kernel.hpp"

#include <algorithm>
#include <cstddef>

#include "audio/step_table.hpp"

namespace audio {
namespace {

constexpr int W = BlepKernel::HalfWidth;

double StepAt(const StepTableView& table, double t) {  // t in [0, W]
    const double x = t * StepGridPerSample;
    // Capped so that entry i + 1 still exists when t reaches W.
    const auto i = static_cast<std::size_t>(std::min(x, double(StepGridPoints - 2)));
    const double u = x - static_cast<double>(i);
    const double h = 1.0 / StepGridPerSample;
    const double u2 = u * u;
    const double u3 = u2 * u;
    // Cubic Hermite interpolation; h turns slopes per sample into slopes per grid step.
    return (2 * u3 - 3 * u2 + 1) * table.value[i] + (u3 - 2 * u2 + u) * h * table.slope[i] +
           (-2 * u3 + 3 * u2) * table.value[i + 1] + (u3 - u2) * h * table.slope[i + 1];
}

}  // namespace

KernelKind KernelFor(int sampleRate) {
    return sampleRate >= 44100 && sampleRate < 48000 ? KernelKind::Narrow : KernelKind::Wide;
}

double StepResponse(KernelKind kind, double t) {
    if (t <= -W) return 0.0;
    if (t >= W) return 1.0;
    const StepTableView table = BuiltStepTable(kind);
    if (t < 0) return 1.0 - StepAt(table, -t);
    return StepAt(table, t);
}

std::vector<float> ResidualRows(KernelKind kind, int phases, int rowCount) {
    constexpr int taps = BlepKernel::taps;
    std::vector<float> rows(static_cast<std::size_t>(rowCount) * taps);
    for (int row = 0; row < rowCount; ++row) {
        const double f = static_cast<double>(row) / phases;
        for (int m = 0; m < taps; ++m) {
            const double t = (1 - W + m) - f;
            // With W = 16 and f = 0.25, m = 15 gives t = -0.25 against ideal 0, and m = 16 gives t
            // = 0.75 against 1.
            const double ideal = m >= W ? 1.0 : 0.0;
            // Subtracting in double keeps small residuals accurate before narrowing.
            rows[static_cast<std::size_t>(row * taps + m)] = static_cast<float>(StepResponse(kind, t) - ideal);
        }
    }
    return rows;
}

}  // namespace audio

#pragma once
// The step response tabled on a fine grid, for StepResponse's cubic Hermite
// interpolation: its value and slope at t = i / StepGridPerSample, t from 0
// to the kernel's reach, for each KernelKind.
//
// The tables are made at build time (step_table_gen writes them as a source
// file, from ComputeStepTable), so that no process spends its start on them;
// they hold exactly the doubles ComputeStepTable gives.
#include <vector>

#include "audio/blep_kernel.hpp"

namespace audio {

// Cubic Hermite interpolation with the exact slope keeps the error near
// 1e-11 at this spacing.
inline constexpr int StepGridPerSample = 256;
inline constexpr int StepGridPoints = BlepKernel::HalfWidth * StepGridPerSample + 1;  // t = 0 .. HalfWidth

struct StepTableView {
    const double* value;  // StepGridPoints each
    const double* slope;
};

// The built tables (step_tables.cpp, generated).
StepTableView BuiltStepTable(KernelKind kind);

// What the generator writes: the step of `shape` and its derivative on the grid.
struct StepTableValues {
    std::vector<double> value, slope;
};
StepTableValues ComputeStepTable(const KernelShape& shape);

}  // namespace audio

// What a render's tables cost at its start, per grid: the step response's
// fine table (made at build time now: this is what every process spent on
// it before), the level-change renderer's steady and transient tables, and
// the edge renderer's phase rows; and a later render's tables on a grid
// the process has used (kept).
#include <benchmark/benchmark.h>

#include "audio/blep_kernel.hpp"
#include "audio/phase_grid.hpp"
#include "audio/step_table.hpp"
#include "audio/transient_tables.hpp"

namespace {

using namespace audio;

struct Grid {
    const char* name;
    double slotsPerSecond;
    unsigned writes;
    int rate;
};
// Both engines (PulseSynth 108,000 samples/s of 4 slots, WaveSynth 72,000
// of 8) at 48 kHz (9/1 and 12/1 slots per sample) and 44.1 kHz (480/49, 640/49).
constexpr Grid Grids[] = {
    {"pulse/48000", 432000, 4, 48000},
    {"wave/48000", 576000, 8, 48000},
    {"pulse/44100", 432000, 4, 44100},
    {"wave/44100", 576000, 8, 44100},
};

void StepTableComputed(benchmark::State& state) {
    const auto kind = static_cast<KernelKind>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(ComputeStepTable(ShapeOf(kind)));
}
BENCHMARK(StepTableComputed)->ArgName("narrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LevelTables(benchmark::State& state) {
    const Grid& g = Grids[state.range(0)];
    state.SetLabel(g.name);
    const PhaseGrid::Ratio ratio = *PhaseGrid::FindExact(g.slotsPerSecond, g.rate);
    for (auto _ : state)
        benchmark::DoNotOptimize(TransientTables(ratio.num, ratio.den, g.writes, KernelFor(g.rate)));
}
BENCHMARK(LevelTables)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A later render's on the same grid in the same process: the kept tables.
void LevelTablesKept(benchmark::State& state) {
    const Grid& g = Grids[state.range(0)];
    state.SetLabel(g.name);
    const PhaseGrid::Ratio ratio = *PhaseGrid::FindExact(g.slotsPerSecond, g.rate);
    for (auto _ : state)
        benchmark::DoNotOptimize(TransientTables::Shared(ratio.num, ratio.den, g.writes, KernelFor(g.rate)));
}
BENCHMARK(LevelTablesKept)->DenseRange(0, 3)->Unit(benchmark::kNanosecond);

void EdgeRows(benchmark::State& state) {
    const Grid& g = Grids[state.range(0)];
    state.SetLabel(g.name);
    for (auto _ : state) benchmark::DoNotOptimize(PhaseGrid(g.slotsPerSecond, g.rate, false));
}
BENCHMARK(EdgeRows)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

// Building each built-in tune's score from its lines, as the program does
// before it plays: a fresh library, every line, SetTickLength.
#include <benchmark/benchmark.h>

#include <memory>

#include "music/music.hpp"
#include "tunes/tunes.hpp"

namespace {

void BuildTune(benchmark::State& state, const char* name) {
    const tunes::Tune* tune = tunes::FindTune(name);
    auto storage = std::make_unique<music::Music>();
    for (auto _ : state) {
        std::construct_at(storage.get());
        tune->build(*storage);
        benchmark::DoNotOptimize(storage->score().count);
    }
}

BENCHMARK_CAPTURE(BuildTune, trio, "trio")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildTune, solo, "solo")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BuildTune, duet, "duet")->Unit(benchmark::kMicrosecond);

}  // namespace

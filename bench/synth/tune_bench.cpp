// Whole built-in tunes played on the virtual PC with their own engines,
// edges handed to a consumer that touches each one: the engines' share of
// rendering a tune.
#include <benchmark/benchmark.h>

#include <memory>

#include "music/music.hpp"
#include "pc/machine.hpp"
#include "bench/support/touching_consumer.hpp"
#include "tunes/tunes.hpp"

namespace {

template <class M>
void PlayTune(benchmark::State& state, const char* name) {
    auto music = std::make_unique<music::Music>();
    tunes::FindTune(name)->build(*music);
    const auto* score = reinterpret_cast<const std::uint8_t*>(music->score().events.data());
    TouchingConsumer consumer;
    M machine(consumer);
    for (auto _ : state) machine.engine().PlayScore(score, music::ScoreBytes);
    const double samples = static_cast<double>(machine.clock()) / M::Synth::Traits::WritesPerSample;
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    state.counters["x_realtime"] =
        benchmark::Counter(samples / M::Synth::Traits::SamplesPerSecond, benchmark::Counter::kIsRate);
}

void BM_PlayTrio(benchmark::State& state) { PlayTune<pc::WaveMachine>(state, "trio"); }
void BM_PlaySolo(benchmark::State& state) { PlayTune<pc::PulseMachine>(state, "solo"); }
void BM_PlayDuet(benchmark::State& state) { PlayTune<pc::PulseMachine>(state, "duet"); }

}  // namespace

BENCHMARK(BM_PlayTrio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlaySolo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayDuet)->Unit(benchmark::kMillisecond);

// Whole tunes, score to 48 kHz PCM: building, the engine on the virtual PC,
// the band-limited renderer, and the sink (memory or a WAV file). The
// counter "x_realtime" is the tune's duration over the CPU time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "music/music.hpp"
#include "audio/basic_sinks.hpp"
#include "audio/output/file_sink.hpp"
#include "bench/support/tune_play.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"
#include "synth/timeline.hpp"

namespace {

// Each iteration makes a new sink and sends a whole tune through the player into it, so score
// building and playing are timed together. The tune's length is worked out separately from its
// score, after the loop, and turned into the speed counter.
constexpr int Rate = 48000;

double TuneSeconds(const tunes::Tune& tune) {
    auto m = std::make_unique<music::Music>();
    tune.build(*m);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m->score().events.data());
    // The length comes from the score's timeline without playing it; samples over samples per
    // second gives seconds at normal speed.
    return double(synth::MakeTimeline(tune.engine, bytes, music::ScoreBytes).totalSamples) /
           synth::SamplesPerSecond(tune.engine);
}

void Play(const tunes::Tune& tune, audio::AudioSink& sink) {
    player::PlaySettings settings;
    settings.engine = tune.engine;
    player::PlayOn(settings, sink, [&](music::Engine& engine) { bench::PlayTune(tune, engine); });
}

void ToMemory(benchmark::State& state, const char* name) {
    const tunes::Tune& tune = *tunes::FindTune(name);
    for (auto _ : state) {
        audio::MemorySink sink(Rate);
        Play(tune, sink);
        benchmark::DoNotOptimize(sink.samples().data());
    }
    // kIsRate divides by CPU time only, so the iterations are multiplied in here: a 30 s tune
    // rendered 50 times in 1.5 s of CPU gives 1000.
    state.counters["x_realtime"] =
        benchmark::Counter(TuneSeconds(tune) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ToWavFile(benchmark::State& state, const char* name) {
    const tunes::Tune& tune = *tunes::FindTune(name);
    // The tune's name keeps the three file benchmarks on separate paths.
    const auto path = std::filesystem::temp_directory_path() / (std::string("render_bench_") + name + ".wav");
    for (auto _ : state) {
        audio::output::FileSinkOptions options;
        options.overwrite = true;
        // Lives for one iteration, so its destruction is timed too; the next one reopens the same
        // path, which is why overwriting is on.
        audio::output::FileSink sink(path, Rate, options);
        Play(tune, sink);
    }
    std::filesystem::remove(path);
    state.counters["x_realtime"] =
        benchmark::Counter(TuneSeconds(tune) * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(ToMemory, trio, "trio")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToMemory, solo, "solo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToMemory, duet, "duet")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToWavFile, trio, "trio")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToWavFile, solo, "solo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ToWavFile, duet, "duet")->Unit(benchmark::kMillisecond);

}  // namespace

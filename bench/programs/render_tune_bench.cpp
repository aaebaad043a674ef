// Whole tunes, score to 48 kHz PCM: building, the engine on the virtual PC,
// the band-limited renderer, and the sink (memory or a WAV file). The
// counter "x_realtime" is the tune's duration over the CPU time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "music/music.hpp"
#include "pc/audio/basic_sinks.hpp"
#include "pc/audio/file_sink.hpp"
#include "programs/play.hpp"
#include "programs/tunes.hpp"
#include "synth/timeline.hpp"

namespace {

// A tune is looked up by name, then built and played on a new engine in each iteration, with the
// PCM going to a fresh memory or file sink. The duration behind the speed counter is computed from
// the score alone, once the timed loop is over.
constexpr int Rate = 48000;

double TuneSeconds(const programs::Tune& tune) {
    auto m = std::make_unique<music::Music>();
    tune.build(*m);
    // The timeline reads the score as raw bytes, so the event array is viewed as such; `m` owns it
    // and must live until the call returns.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m->score().events.data());
    return double(synth::MakeTimeline(tune.engine, bytes, music::ScoreBytes).totalSamples) /
           synth::SamplesPerSecond(tune.engine);
}

void Play(const programs::Tune& tune, audio::AudioSink& sink) {
    programs::PlaySettings settings;
    settings.engine = tune.engine;
    programs::PlayOn(settings, sink, [&](synth::Engine& engine) {
        // Built inside the callback because the music is bound to the engine that PlayOn supplies.
        // This also puts the building into the measured time.
        auto music = std::make_unique<music::Music>(engine);
        tune.build(*music);
        music->Play();
    });
}

void ToMemory(benchmark::State& state, const char* name) {
    const programs::Tune& tune = *programs::FindTune(name);
    for (auto _ : state) {
        audio::MemorySink sink(Rate);
        Play(tune, sink);
        // Makes the samples count as used, so the compiler cannot drop the work that produced
        // them.
        benchmark::DoNotOptimize(sink.Samples().data());
    }
    // Total seconds of sound over CPU seconds: 20 iterations of a 60 s tune in 2 s of CPU give
    // 600.
    state.counters["x_realtime"] =
        benchmark::Counter(TuneSeconds(tune) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ToWavFile(benchmark::State& state, const char* name) {
    const programs::Tune& tune = *programs::FindTune(name);
    const auto path = std::filesystem::temp_directory_path() / (std::string("render_bench_") + name + ".wav");
    for (auto _ : state) {
        audio::FileSinkOptions options;
        options.overwrite = true;
        audio::FileSink sink(path, Rate, options);
        Play(tune, sink);
    }
    // Done once after the loop, so the deletion is left out of the timing.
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

// Rendering speed: a minute of a three-voice pulse stream (432,000 slots/s,
// about 190,000 level changes a second) to PCM, as CPU time and as the ratio
// to the stream's duration (the x_realtime counter).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "tests/support/synthetic_stream.hpp"
#include "audio/basic_sinks.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/output/file_sink.hpp"

namespace {

using namespace audio;

// One second of synthetic speaker edges is made per engine shape, cached, and replayed sixty times
// with shifted slot numbers into an edge consumer. That consumer is a BlepRenderer writing to
// memory or to a WAV file, or a stub that just counts, which gives the cost of the replay by
// itself. Sinks and consumers are built anew in each iteration, so each render starts at slot 0
// and ends with one Finish.
constexpr double seconds = 60;

struct Stream {
    double slotsPerSecond;
    std::vector<pc::SpeakerEdge> oneSecond;
};

// One second of three voices, replayed: the edge density of a busy tune.
const Stream& ThreeVoices(const support::EngineShape& shape, double samplesPerSecond) {
    // Keyed by slotsPerSample alone, so shapes must differ in it to get streams of their own, and
    // samplesPerSecond matters only on the call that fills the entry. Map entries do not move, so
    // references handed out earlier stay valid when another shape is added.
    static std::map<int, Stream> streams;
    Stream& s = streams[shape.slotsPerSample];
    if (s.oneSecond.empty()) {
        s.slotsPerSecond = samplesPerSecond * shape.slotsPerSample;
        support::SyntheticEngine engine(shape, {604, 761, 959}, {0, 12000, 40000});
        engine.Run(static_cast<std::uint64_t>(samplesPerSecond), s.oneSecond);
    }
    return s;
}

const Stream& Pulse() { return ThreeVoices(support::PulseShape, 108000); }
const Stream& Wave() { return ThreeVoices(support::WaveShape, 72000); }

// Plays the stream for `seconds` into consumer in blocks of about 4096 edges.
void Play(const Stream& stream, pc::EdgeConsumer& consumer) {
    const auto perSecond = static_cast<std::uint64_t>(stream.slotsPerSecond);
    std::vector<pc::SpeakerEdge> block;
    constexpr std::size_t blockEdges = 4096;
    for (std::uint64_t second = 0; second < static_cast<std::uint64_t>(seconds); ++second) {
        const std::uint64_t offset = second * perSecond;
        for (std::size_t i = 0; i < stream.oneSecond.size(); i += blockEdges) {
            const std::size_t n = std::min(blockEdges, stream.oneSecond.size() - i);
            block.resize(n);
            // Slots must keep rising across the repeats, so the copy is shifted: at 432,000 slots
            // a second, slot 10 of second 2 becomes 864,010.
            for (std::size_t k = 0; k < n; ++k) block[k] = {stream.oneSecond[i + k].slot + offset, stream.oneSecond[i + k].level};
            // The loop condition makes n at least 1, so back() is valid; the last edge's slot is
            // passed as the time reached.
            consumer.Consume(block, block.back().slot);
        }
    }
    // Ends at the full duration and not at the last edge, so the closing stretch of constant level
    // counts too: 60 * 432,000 = 25,920,000 slots for the pulse stream.
    consumer.Finish(static_cast<std::uint64_t>(seconds) * perSecond);
}

void Report(benchmark::State& state, const Stream& stream) {
    // The library multiplies this value by the iterations and divides by CPU time: 100 renders of
    // 60 s in 2 s of CPU give 3000.
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["edges"] = static_cast<double>(stream.oneSecond.size()) * seconds;
}

void ToMemory(benchmark::State& state, const Stream& stream, int rate, SpeakerModel model, bool interpolate) {
    for (auto _ : state) {
        MemorySink sink(rate);
        BlepRenderer renderer(stream.slotsPerSecond, sink, {.model = model, .interpolatePhases = interpolate});
        // The renderer has to exist first, as it supplies the sample count. Reserving keeps
        // regrowth of the sample buffer out of the measured work.
        sink.Reserve(renderer.TotalSamples(static_cast<std::uint64_t>(seconds * stream.slotsPerSecond)));
        Play(stream, renderer);
        benchmark::DoNotOptimize(sink.samples().data());
    }
    Report(state, stream);
}

// The 48 kHz pulse run with the Pc model is the base of this group. The other four each change one
// setting (model, stream, rate or interpolation), so a difference in time can be put down to it.
void BM_PulseToMemory48kFlat(benchmark::State& s) { ToMemory(s, Pulse(), 48000, SpeakerModel::Flat, false); }
void BM_PulseToMemory48kPc(benchmark::State& s) { ToMemory(s, Pulse(), 48000, SpeakerModel::Pc, false); }
void BM_WaveToMemory48kPc(benchmark::State& s) { ToMemory(s, Wave(), 48000, SpeakerModel::Pc, false); }
void BM_PulseToMemory44kPc(benchmark::State& s) { ToMemory(s, Pulse(), 44100, SpeakerModel::Pc, false); }
void BM_PulseToMemory48kInterpolated(benchmark::State& s) { ToMemory(s, Pulse(), 48000, SpeakerModel::Pc, true); }

void BM_PulseToWavFile48k(benchmark::State& state) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("audio_bench." + std::to_string(::getpid()) + ".wav");
    for (auto _ : state) {
        output::FileSink sink(path, 48000, {.format = output::FileFormat::Wav, .overwrite = true});
        BlepRenderer renderer(Pulse().slotsPerSecond, sink, {});
        Play(Pulse(), renderer);
        sink.Finish();
    }
    // Outside the loop, so deleting the file is not timed.
    std::filesystem::remove(path);
    Report(state, Pulse());
}

// The replay alone, for scale: what the numbers above include besides rendering.
void BM_PulseStreamOnly(benchmark::State& state) {
    // Takes the block size without reading the edges; the copying and shifting in Play still
    // happens, and that is what gets measured.
    struct Drop final : pc::EdgeConsumer {
        std::uint64_t edges = 0;
        void Consume(std::span<const pc::SpeakerEdge> e, std::uint64_t) override { edges += e.size(); }
        void Finish(std::uint64_t) override {}
    };
    for (auto _ : state) {
        Drop drop;
        Play(Pulse(), drop);
        benchmark::DoNotOptimize(drop.edges);
    }
    Report(state, Pulse());
}

BENCHMARK(BM_PulseToMemory48kFlat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseToMemory48kPc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseToWavFile48k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveToMemory48kPc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseToMemory44kPc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseToMemory48kInterpolated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PulseStreamOnly)->Unit(benchmark::kMillisecond);

}  // namespace

// The flat model's alias floor: for one sustained voice (a steady, periodic
// port stream), the power within 20 Hz - 18 kHz that does not lie at the
// harmonics of the stream's period, relative to the power that does, in dB.
// The analysis spans whole periods, so the harmonics fall exactly on DFT bins
// and nothing leaks between them.
//
// A plain per-sample average of the level is shown for scale, and the
// level-change renderer beside the edge renderer on the exact grids. Then
// the response at 44.1 kHz (its own kernel shape) against 48 kHz: each
// harmonic's level in the two renders, the worst difference up to 16 kHz
// and the difference at the harmonics above.
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/spectrum.hpp"
#include "tests/support/synthetic_stream.hpp"
#include "audio/basic_sinks.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/level_renderer.hpp"

namespace {

using namespace audio;

struct Setup {
    const char* engine;
    support::EngineShape shape;
    double samplesPerSecond;  // the engine's
    int rate;
    bool interpolate;
};

// The period of y in samples is periodSlots * rate / slotsPerSecond; find the
// fewest periods that span a whole number of samples.
struct Span {
    std::uint64_t periods;
    std::uint64_t samples;
};

Span WholeSpan(std::uint64_t periodSlots, std::uint64_t slotsPerSecond, std::uint64_t rate) {
    const std::uint64_t periods = slotsPerSecond / std::gcd(periodSlots * rate, slotsPerSecond);
    return {periods, periods * periodSlots * rate / slotsPerSecond};
}

// Mean level over each output sample's interval [j, j + 1) / rate.
std::vector<float> BoxAverage(const std::vector<pc::SpeakerEdge>& edges, double slotsPerSample, std::size_t n) {
    std::vector<double> y(n, 0.0);
    std::uint8_t level = 0;
    double from = 0;
    const auto add = [&](double to) {  // level held from `from` to `to`, in samples
        while (from < to && level) {
            const auto j = static_cast<std::size_t>(from);
            if (j >= n) return;
            const double end = std::min(to, static_cast<double>(j + 1));
            y[j] += end - from;
            from = end;
        }
        from = to;
    };
    for (const auto& e : edges) {
        add(static_cast<double>(e.slot) / slotsPerSample);
        level = e.level;
    }
    return {y.begin(), y.end()};
}

// The edges of whole engine samples (each rises at its start) as level changes.
std::vector<synth::LevelChange> ChangesOf(const std::vector<pc::SpeakerEdge>& edges, std::uint64_t n) {
    std::vector<synth::LevelChange> changes;
    std::uint8_t level = 0;
    std::uint64_t next = 0;  // the sample start after the last one seen
    const auto set = [&](std::uint64_t slot, std::uint8_t to) {
        if (to != level) changes.push_back({slot, to});
        level = to;
    };
    for (std::size_t i = 0; i + 1 < edges.size(); i += 2) {
        const std::uint64_t start = edges[i].slot;
        if (start > next) set(next, 0);  // silent samples between
        set(start, static_cast<std::uint8_t>(edges[i + 1].slot - start));
        next = start + n;
    }
    return changes;
}

enum class Way { Edges, Levels, Box };

struct Window {
    std::vector<float> y;
    std::span<const float> periodic;  // whole periods, whole samples
    std::uint64_t periods;
};

Window RenderVoice(const Setup& s, std::uint16_t increment, Way way) {
    const bool box = way == Way::Box;
    const support::Voices increments = {increment, 0, 0};
    const std::uint16_t low = s.shape.highWhenTopBitClear ? 0x8000 : 0;
    support::SyntheticEngine engine(s.shape, increments, {0, low, low});
    const auto slotsPerSecond = static_cast<std::uint64_t>(s.samplesPerSecond) * static_cast<std::uint64_t>(s.shape.slotsPerSample);
    const std::uint64_t periodSamples = support::PeriodSamples(increments);
    const Span span = WholeSpan(periodSamples * static_cast<std::uint64_t>(s.shape.slotsPerSample), slotsPerSecond,
                                static_cast<std::uint64_t>(s.rate));

    std::vector<pc::SpeakerEdge> edges;
    engine.Run(2 * span.periods * periodSamples + periodSamples, edges);
    std::vector<float> y;
    if (box) {
        y = BoxAverage(edges, static_cast<double>(slotsPerSecond) / s.rate, 2 * span.samples);
    } else if (way == Way::Levels) {
        MemorySink sink(s.rate);
        const auto n = static_cast<unsigned>(s.shape.slotsPerSample);
        LevelRenderer renderer(static_cast<double>(slotsPerSecond), n, sink, {.model = SpeakerModel::Flat});
        renderer.Consume(ChangesOf(edges, n), engine.slot());
        renderer.Finish(engine.slot());
        y = sink.samples();
    } else {
        MemorySink sink(s.rate);
        BlepRenderer renderer(static_cast<double>(slotsPerSecond), sink,
                              {.model = SpeakerModel::Flat, .interpolatePhases = s.interpolate});
        renderer.Consume(edges, engine.slot());
        renderer.Finish(engine.slot());
        y = sink.samples();
    }
    // Skip the first span: the output is periodic once the kernel's reach
    // has passed the start.
    Window w{std::move(y), {}, span.periods};
    w.periodic = std::span<const float>(w.y.data() + span.samples, span.samples);
    return w;
}

double Measure(const Setup& s, std::uint16_t increment, Way way) {
    const Window w = RenderVoice(s, increment, way);
    return support::SplitAtHarmonics(w.periodic, w.periods, s.rate, 20, 18000).OtherDb();
}

// The harmonics' levels at b's rate less those at a's, in dB, from level
// changes: the worst up to 16 kHz, and each one above it up to 20 kHz.
void CompareResponse(const Setup& a, const Setup& b, std::uint16_t increment) {
    const Window wa = RenderVoice(a, increment, Way::Levels);
    const Window wb = RenderVoice(b, increment, Way::Levels);
    const std::vector<double> pa = support::PowerSpectrum(wa.periodic), pb = support::PowerSpectrum(wb.periodic);
    const double pitch = increment * a.samplesPerSecond / 65536;
    // The window's periods are the phase's (65536 / gcd engine samples),
    // each `cycles` periods of the tone.
    const std::uint64_t cycles = increment / std::gcd<std::uint64_t>(increment, 65536);
    double worst = 0;
    std::printf("\nresponse at %d Hz against %d Hz, %s voice at %.1f Hz, harmonic by harmonic:\n", b.rate, a.rate,
                a.engine, pitch);
    for (std::uint64_t h = 1; static_cast<double>(h) * pitch <= 20000; ++h) {
        const double x = pa[static_cast<std::size_t>(h * cycles * wa.periods)];
        const double y = pb[static_cast<std::size_t>(h * cycles * wb.periods)];
        if (x < 1e-9 * pa[static_cast<std::size_t>(cycles * wa.periods)]) continue;  // a harmonic the wave lacks
        const double db = 10 * std::log10(y / x);
        const double hz = static_cast<double>(h) * pitch;
        if (hz <= 16000) {
            if (std::fabs(db) > std::fabs(worst)) worst = db;
        } else {
            std::printf("  %7.0f Hz %8.3f dB\n", hz, db);
        }
    }
    std::printf("  worst up to 16 kHz: %.3f dB\n", worst);
}

}  // namespace

int main() {
    // PulseSynth and WaveSynth increments at the pitches 13, 25, 37, 49 and 61.
    const std::vector<std::uint16_t> pulse = {79, 159, 319, 639, 1279};
    const std::vector<std::uint16_t> wave = {119, 239, 479, 959, 1919};
    const std::vector<Setup> setups = {
        {"pulse", support::PulseShape, 108000, 48000, false},
        {"wave", support::WaveShape, 72000, 48000, false},
        {"pulse", support::PulseShape, 108000, 44100, false},
        {"wave", support::WaveShape, 72000, 44100, false},
        {"pulse", support::PulseShape, 108000, 44100, true},
        {"wave", support::WaveShape, 72000, 44100, true},
    };
    std::printf("%-6s %6s %-13s %9s %9s %10s %10s\n", "engine", "rate", "phases", "increment", "pitch Hz", "floor dB",
                "levels dB");
    double worst48k = -1000, worstLevels48k = -1000, worst44k = -1000, worstLevels44k = -1000;
    for (const Setup& s : setups) {
        for (std::uint16_t inc : s.shape.slotsPerSample == 4 ? pulse : wave) {
            const double db = Measure(s, inc, Way::Edges);
            const double levels = s.interpolate ? 0.0 : Measure(s, inc, Way::Levels);
            if (s.rate == 48000) worst48k = std::max(worst48k, db);
            if (s.rate == 48000) worstLevels48k = std::max(worstLevels48k, levels);
            if (s.rate == 44100 && !s.interpolate) worst44k = std::max(worst44k, db);
            if (s.rate == 44100 && !s.interpolate) worstLevels44k = std::max(worstLevels44k, levels);
            std::printf("%-6s %6d %-13s %9u %9.1f %10.1f", s.engine, s.rate, s.interpolate ? "interpolated" : "exact",
                        inc, inc * s.samplesPerSecond / 65536, db);
            if (s.interpolate) std::printf(" %10s\n", "-");
            else std::printf(" %10.1f\n", levels);
        }
    }
    std::printf("\nfor scale, a plain average per output sample:\n");
    for (std::uint16_t inc : {pulse[0], pulse[3]}) {
        std::printf("%-6s %6d %-13s %9u %9.1f %10.1f\n", "pulse", 48000, "box average", inc, inc * 108000.0 / 65536,
                    Measure(setups[0], inc, Way::Box));
    }
    std::printf("\nalias floor of the flat model at 48 kHz (worst of the voices above): %.1f dB\n", worst48k);
    std::printf("the same from level changes: %.1f dB\n", worstLevels48k);
    std::printf("alias floor of the flat model at 44.1 kHz, exact grids: %.1f dB\n", worst44k);
    std::printf("the same from level changes: %.1f dB\n", worstLevels44k);
    CompareResponse(setups[0], setups[2], pulse[1]);
    CompareResponse(setups[1], setups[3], wave[1]);
}

// How the level-change path's cost grows: render time (into memory, best of
// five) against the level changes, the output samples and the engine
// samples, over tunes, pitches, output rates and speeds. A least-squares fit
// of time = a * changes + b * output samples + c closes the table.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "audio/basic_sinks.hpp"
#include "audio/level_renderer.hpp"
#include "bench/support/tune_play.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"

namespace {

// Each case is played twice over: once untimed into a counting consumer, which yields the number
// of level changes and the final clock, then five times through the player into a NullSink under
// the CPU clock. The counts and the best time become one row of a linear system. After the last
// case the rows are reduced to normal equations and solved in place for the cost per change, per
// output sample and per render.
class Count final : public synth::LevelConsumer {
public:
    void Consume(std::span<const synth::LevelChange> changes, std::uint64_t) override { changes_ += changes.size(); }
    void Finish(std::uint64_t now) override { end_ = now; }
    std::uint64_t changes_ = 0, end_ = 0;
};

struct Case {
    std::string name;
    synth::EngineKind engine;
    int rate;
    double speed;
    std::function<void(music::Engine&)> play;
};

}  // namespace

int main() {
    const auto tune = [](const char* name) {
        return [name](music::Engine& e) { bench::PlayTune(*tunes::FindTune(name), e); };
    };
    // One chord of three voices held for a long tick (about 14 s on pulse).
    const auto held = [](std::uint8_t pitch) {
        // Pitch 13 gives the voices 13, 13 and 8. The pitch must be at least 5, or the subtraction
        // wraps in the cast to a byte.
        return [pitch](music::Engine& e) {
            const std::uint8_t score[] = {0xFE, 0x00, 0x28, pitch, pitch, static_cast<std::uint8_t>(pitch - 5), 0xFF, 0, 0};
            e.PlayScore(score, sizeof score);
        };
    };
    using synth::EngineKind;
    // The fit needs changes and output samples to vary independently. The solo rows share one
    // change count while rate and speed alter the output length; the held rows alter the pitch at
    // a fixed rate and speed.
    const std::vector<Case> cases = {
        {"trio", tunes::FindTune("trio")->engine, 48000, 1, tune("trio")},
        {"duet", tunes::FindTune("duet")->engine, 48000, 1, tune("duet")},
        {"solo", EngineKind::Pulse, 48000, 1, tune("solo")},
        {"solo 44.1k", EngineKind::Pulse, 44100, 1, tune("solo")},
        {"solo 96k", EngineKind::Pulse, 96000, 1, tune("solo")},
        {"solo speed 0.5", EngineKind::Pulse, 48000, 0.5, tune("solo")},
        {"solo speed 2", EngineKind::Pulse, 48000, 2, tune("solo")},
        {"held pitch 13", EngineKind::Pulse, 48000, 1, held(13)},
        {"held pitch 37", EngineKind::Pulse, 48000, 1, held(37)},
        {"held pitch 61", EngineKind::Pulse, 48000, 1, held(61)},
    };
    std::printf("%-16s %8s %10s %10s %11s %8s %8s\n", "case", "seconds", "changes", "out_samples", "engine_smp",
                "ms", "x_rt");
    std::vector<std::array<double, 3>> rows;
    std::vector<double> times;
    for (const Case& c : cases) {
        Count count;
        synth::WithLevelSynth(c.engine, count, [&](auto& s) {
            c.play(s);
            // end_ is set only through Finish, and the engine sample count below is derived from
            // it, so this must come after playing.
            s.Finish();
        });
        // The final clock counts port writes, several of which may make one engine sample. Speed
        // enters only in the next line: at speed 2 the same samples last half as long.
        const double engineSamples = double(count.end_) / synth::WritesPerSample(c.engine);
        const double seconds = engineSamples / synth::SamplesPerSecond(c.engine, c.speed);
        double best = 1e9;
        std::size_t samples = 0;
        for (int r = 0; r < 5; ++r) {
            audio::NullSink sink(c.rate);
            player::PlaySettings settings;
            settings.engine = c.engine;
            settings.speed = c.speed;
            const double t0 = bench::CpuSeconds();
            player::PlayOn(settings, sink, c.play);
            // Interference from the rest of the system mostly adds time, so the smallest of the
            // five is the steadiest estimate.
            best = std::min(best, bench::CpuSeconds() - t0);
            samples = sink.samplesWritten();
        }
        std::printf("%-16s %8.1f %10llu %10zu %11.0f %8.2f %8.0f\n", c.name.c_str(), seconds,
                    static_cast<unsigned long long>(count.changes_), samples, engineSamples, best * 1e3, seconds / best);
        // The constant 1.0 is the column for the fixed cost c.
        rows.push_back({double(count.changes_), double(samples), 1.0});
        times.push_back(best);
    }
    // Normal equations for time = a changes + b samples + c.
    double m[3][4] = {};
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t r = 0; r < 3; ++r) {
            // Builds the sums of column products on the left and of column times time in the
            // fourth place, so the table rows need no further pass.
            for (std::size_t k = 0; k < 3; ++k) m[r][k] += rows[i][r] * rows[i][k];
            m[r][3] += rows[i][r] * times[i];
        }
    // Gauss-Jordan elimination without row exchange: column p is cleared from both other rows,
    // leaving a diagonal. This works while the three columns are linearly independent; if every
    // case had the same change count, a pivot would vanish.
    for (std::size_t p = 0; p < 3; ++p)
        for (std::size_t r = 0; r < 3; ++r) {
            if (r == p) continue;
            // Taken before the inner loop, which overwrites m[r][p]. With 6 there and a pivot of
            // 3, f is 2 and the entry becomes 6 - 2 * 3 = 0.
            const double f = m[r][p] / m[p][p];
            for (std::size_t k = 0; k < 4; ++k) m[r][k] -= f * m[p][k];
        }
    // Each unknown is its right-hand side over its diagonal, in seconds: 2e-8 s per change prints
    // as 20.0 ns.
    std::printf("fit: %.1f ns per level change + %.2f ns per output sample + %.2f ms\n", m[0][3] / m[0][0] * 1e9,
                m[1][3] / m[1][1] * 1e9, m[2][3] / m[2][2] * 1e3);
    return 0;
}

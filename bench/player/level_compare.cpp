// The level-change renderer against the edge renderer: for each built-in
// tune, speaker model, output rate and speed, both renders into memory and
// the rms of their difference relative to the signal's rms, in dB. Prints
// one row per case and exits 1 if any case is above the bound or differs in
// length.
//   level_compare [bound_db]      (default -120)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "audio/basic_sinks.hpp"
#include "audio/level_renderer.hpp"
#include "music/music.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"

namespace {

void Build(const tunes::Tune& tune, music::Engine& engine) {
    auto music = std::make_unique<music::Music>(engine);
    tune.build(*music);
    music->Play();
}

}  // namespace

int main(int argc, char** argv) {
    const double bound = argc > 1 ? std::atof(argv[1]) : -120.0;
    const int rates[] = {48000, 44100, 96000, 22050};
    const double speeds[] = {1.0, 0.5, 2.0, 1.5, 0.75};
    const audio::SpeakerModel models[] = {audio::SpeakerModel::Flat, audio::SpeakerModel::Pc};
    bool ok = true;
    double worst = -1e9;
    std::printf("%-6s %-5s %6s %5s %10s %9s\n", "tune", "model", "rate", "speed", "samples", "diff_dB");
    for (const tunes::Tune& tune : tunes::Tunes()) {
        for (audio::SpeakerModel model : models) {
            for (int rate : rates) {
                for (double speed : speeds) {
                    const double slots = synth::SlotsPerSecond(tune.engine, speed);
                    if (!audio::LevelRenderer::ExactGrid(slots, rate)) {
                        std::printf("%-6s %-5s %6d %5.2f  (not an exact grid: edge renderer)\n",
                                    std::string(tune.name).c_str(), std::string(audio::SpeakerModelName(model)).c_str(),
                                    rate, speed);
                        continue;
                    }
                    audio::MemorySink reference(rate);
                    player::PlaySettings settings;
                    settings.fromLevels = false;
                    settings.engine = tune.engine;
                    settings.speed = speed;
                    settings.model = model;
                    player::PlayOn(settings, reference, [&](music::Engine& e) { Build(tune, e); });
                    audio::MemorySink levels(rate);
                    audio::RenderFromLevels(tune.engine, speed, levels, audio::RenderOptions{model}, {},
                                            [&](music::Engine& e) { Build(tune, e); });
                    const auto& a = reference.samples();
                    const auto& b = levels.samples();
                    double signal = 0, diff = 0;
                    const std::size_t n = std::min(a.size(), b.size());
                    for (std::size_t i = 0; i < n; ++i) {
                        signal += double(a[i]) * a[i];
                        const double d = double(a[i]) - b[i];
                        diff += d * d;
                    }
                    const double db = 10 * std::log10((diff + 1e-300) / signal);
                    const bool good = a.size() == b.size() && db <= bound;
                    ok = ok && good;
                    worst = std::max(worst, db);
                    std::printf("%-6s %-5s %6d %5.2f %10zu %9.1f%s\n", std::string(tune.name).c_str(),
                                std::string(audio::SpeakerModelName(model)).c_str(), rate, speed, a.size(), db,
                                a.size() == b.size() ? (good ? "" : "  ABOVE BOUND") : "  LENGTHS DIFFER");
                    std::fflush(stdout);
                }
            }
        }
    }
    std::printf("worst %.1f dB; %s\n", worst, ok ? "all within bound" : "SOME CASES FAIL");
    return ok ? 0 : 1;
}

// The level-change renderer against the edge renderer: for each built-in
// tune, speaker model, output rate and speed (and a few end times), both
// renders into memory through the player and
// the rms of their difference relative to the signal's rms, in dB. Prints
// one row per case and exits 1 if any case is above the bound or differs in
// length.
//   level_compare [bound_db]      (default -120)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "audio/basic_sinks.hpp"
#include "audio/level_renderer.hpp"
#include "bench/support/tune_play.hpp"
#include "player/play.hpp"
#include "tests/support/sample_compare.hpp"
#include "tunes/tunes.hpp"

namespace {

struct Result {
    std::size_t samples;
    double db;
    bool sameLength;
};

Result Compare(const tunes::Tune& tune, int rate, double speed, audio::SpeakerModel model, std::optional<double> end) {
    audio::MemorySink reference(rate), levels(rate);
    player::PlaySettings settings;
    settings.engine = tune.engine;
    settings.speed = speed;
    settings.model = model;
    settings.endSeconds = end;
    settings.fromLevels = false;
    player::PlayOn(settings, reference, [&](music::Engine& e) { bench::PlayTune(tune, e); });
    settings.fromLevels = true;
    player::PlayOn(settings, levels, [&](music::Engine& e) { bench::PlayTune(tune, e); });
    const auto& a = reference.samples();
    const auto& b = levels.samples();
    return {a.size(), support::DifferenceDb(a, b), a.size() == b.size()};
}

}  // namespace

int main(int argc, char** argv) {
    const double bound = argc > 1 ? std::atof(argv[1]) : -120.0;
    const int rates[] = {48000, 44100, 96000, 22050};
    const double speeds[] = {1.0, 0.5, 2.0, 1.5, 0.75};
    const std::optional<double> ends[] = {std::nullopt, 1.2345, 7.77};
    const audio::SpeakerModel models[] = {audio::SpeakerModel::Flat, audio::SpeakerModel::Pc};
    bool ok = true;
    double worst = -1e9;
    int cases = 0;
    std::printf("%-6s %-5s %6s %5s %7s %10s %9s\n", "tune", "model", "rate", "speed", "end_s", "samples", "diff_dB");
    for (const tunes::Tune& tune : tunes::Tunes()) {
        for (audio::SpeakerModel model : models) {
            for (int rate : rates) {
                for (double speed : speeds) {
                    for (const std::optional<double>& end : ends) {
                        if (end && (speed != 1.0 || rate > 48000)) continue;  // end times at speed 1, 48 and 44.1 kHz
                        const std::string tuneName(tune.name), modelName(audio::SpeakerModelName(model));
                        const std::string endText = end ? std::to_string(*end).substr(0, 6) : "-";
                        if (!audio::LevelRenderer::ExactGrid(synth::SlotsPerSecond(tune.engine, speed), rate)) {
                            if (!end)
                                std::printf("%-6s %-5s %6d %5.2f %7s  (not an exact grid: the edge renderer)\n",
                                            tuneName.c_str(), modelName.c_str(), rate, speed, endText.c_str());
                            continue;
                        }
                        const Result r = Compare(tune, rate, speed, model, end);
                        const bool good = r.sameLength && r.db <= bound;
                        ok = ok && good;
                        worst = std::max(worst, r.db);
                        ++cases;
                        std::printf("%-6s %-5s %6d %5.2f %7s %10zu %9.1f%s\n", tuneName.c_str(), modelName.c_str(), rate,
                                    speed, endText.c_str(), r.samples, r.db,
                                    r.sameLength ? (good ? "" : "  ABOVE BOUND") : "  LENGTHS DIFFER");
                        std::fflush(stdout);
                    }
                }
            }
        }
    }
    std::printf("%d cases, worst %.1f dB; %s\n", cases, worst, ok ? "all within bound" : "SOME CASES FAIL");
    return ok ? 0 : 1;
}

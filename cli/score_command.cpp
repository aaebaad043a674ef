// speaker score: the built score, one event per line, or its statistics.
#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

struct ScoreOptions {
    std::string tune;
    bool stats = false;
};

void PrintStats(const music::Music& m) {
    const music::Score& s = m.score();
    unsigned chords = 0, scales = 0;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        scales += music::IsScale(s.events[i]);
        chords += music::IsChord(s.events[i]);
    }
    std::printf("events %u\nchords %u\nscale events %u\npeak %u\n", unsigned{s.count}, chords, scales,
                unsigned{m.peakCount()});
}

void PrintEvents(const music::Music& m) {
    const music::Score& s = m.score();
    for (std::uint16_t i = 0; i <= s.count; ++i) {
        const auto& b = s.events[i].byte;
        std::printf("%02X %02X %02X\n", b[0], b[1], b[2]);
    }
}

void RunScore(const ScoreOptions& opt) {
    auto music = std::make_unique<music::Music>();
    tunefile::LoadTune(opt.tune, *music);
    if (opt.stats) PrintStats(*music);
    else PrintEvents(*music);
}

}  // namespace

void AddScoreCommand(CLI::App& app) {
    auto opt = std::make_shared<ScoreOptions>();
    CLI::App* cmd = app.add_subcommand("score", "Print a tune's built score, one event per line as hex bytes");
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_flag("--stats", opt->stats, "Print the event, chord and scale-event counts and the peak instead");
    cmd->callback([opt] { RunScore(*opt); });
}

}  // namespace cli

// speaker trace: plays a tune on the virtual PC without sound and prints,
// for every chord, how many samples it played at each speaker level.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "pc/level_counter.hpp"
#include "pc/machine.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

struct TraceOptions {
    std::string tune;
    std::string engine;  // empty: the tune's own
};

void PrintLevels(const std::vector<std::uint64_t>& levels) {
    for (std::uint64_t l : levels) std::printf(" %llu", static_cast<unsigned long long>(l));
    std::printf("\n");
}

template <class Machine>
void Trace(Machine& machine, pc::LevelCounter& counter, const music::Music& music) {
    constexpr unsigned n = Machine::Synth::Traits::WritesPerSample;
    const auto* score = reinterpret_cast<const std::uint8_t*>(music.score().events.data());
    std::uint64_t chords = 0, samples = 0, start = machine.clock();
    std::vector<std::uint64_t> totals(n, 0);
    machine.synth().PlayScore(score, music::ScoreBytes, [&](const synth::ChordPlayed& c) {
        const std::uint64_t played = (machine.clock() - start) / n;
        const std::vector<std::uint64_t> levels = counter.TakeLevels(played);
        std::printf("%llu %zu %02X %02X %02X %u %llu", static_cast<unsigned long long>(chords), c.offset / 3,
                    c.pitch1, c.pitch2, c.pitch3, unsigned{c.tickLength}, static_cast<unsigned long long>(played));
        PrintLevels(levels);
        for (unsigned k = 0; k < n; ++k) totals[k] += levels[k];
        samples += played;
        start = machine.clock();
        ++chords;
    });
    machine.Finish();
    std::printf("total chords %llu samples %llu writes %llu levels", static_cast<unsigned long long>(chords),
                static_cast<unsigned long long>(samples), static_cast<unsigned long long>(machine.clock()));
    PrintLevels(totals);
}

void RunTrace(const TraceOptions& opt) {
    auto music = std::make_unique<music::Music>();
    const tunefile::LoadedTune tune = tunefile::LoadTune(opt.tune, *music);
    synth::EngineKind kind = tune.engine;
    if (!opt.engine.empty()) kind = *synth::EngineFromName(opt.engine);
    pc::LevelCounter counter(synth::WritesPerSample(kind));
    pc::WithMachine(kind, counter, pc::PowerOn61, [&](auto& machine) { Trace(machine, counter, *music); });
}

}  // namespace

void AddTraceCommand(CLI::App& app) {
    auto opt = std::make_shared<TraceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "trace", "Play a tune on the virtual PC without sound; print each chord's samples at each level");
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("--engine", opt->engine, "Play with this engine instead of the tune's own")
        ->check(CLI::IsMember({"wave", "pulse"}));
    cmd->callback([opt] { RunTrace(*opt); });
}

}  // namespace cli

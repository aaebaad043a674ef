// speaker trace: plays a tune on the virtual PC without sound and prints,
// for every chord, how many samples it played at each speaker level, under
// one '#' line naming the columns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "pc/level_counter.hpp"
#include "pc/machine.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

struct TraceOptions {
    std::string tune;
    std::string engine;  // empty: the tune's own
    std::optional<int> tick;  // none: the tune's own
    std::optional<double> endTime;
};

// Thrown from the chord listener once the end time is reached.
struct EndReached {};

// Passes on the edges before slot `end`: the counts stop there.
class CountUntil final : public pc::EdgeConsumer {
public:
    explicit CountUntil(pc::EdgeConsumer& next) : next_(next) {}
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override {
        // The binary search needs the edges in rising slot order. An edge exactly at `end` is
        // already outside: the counted range is half open. The time is clamped too, so the counter
        // never hears of a moment after `end`.
        const auto before = std::partition_point(edges.begin(), edges.end(),
                                                 [&](const pc::SpeakerEdge& e) { return e.slot < end; });
        next_.Consume(edges.first(static_cast<std::size_t>(before - edges.begin())), std::min(now, end));
    }
    void Finish(std::uint64_t now) override { next_.Finish(std::min(now, end)); }

    // The start value lets every edge through; Trace sets the real limit before the first chord
    // plays.
    std::uint64_t end = UINT64_MAX;

private:
    pc::EdgeConsumer& next_;
};

// A chord's row: its ordinal, its score event, the voices' pitch bytes, the
// tick length, the samples played, and the samples at each level 0..n-1 (a
// sample of level k holds the speaker high for k of its n port writes).
void PrintHeader(unsigned n) {
    std::printf("# chord event pitch1 pitch2 pitch3 tick samples");
    for (unsigned k = 0; k < n; ++k) std::printf(" level%u", k);
    std::printf("\n");
}

void PrintLevels(const std::vector<std::uint64_t>& levels) {
    for (std::uint64_t l : levels) std::printf(" %llu", static_cast<unsigned long long>(l));
    std::printf("\n");
}

// endSample: the sample (from the play's start) at which counting stops;
// `until` keeps the counter from seeing the edges after it.
template <class Machine>
void Trace(Machine& machine, pc::LevelCounter& counter, CountUntil& until, const music::Music& music,
           std::uint64_t endSample) {
    constexpr unsigned n = Machine::Synth::Traits::WritesPerSample;
    const auto* score = reinterpret_cast<const std::uint8_t*>(music.score().events.data());
    const std::uint64_t first = machine.clock();
    const std::uint64_t endSlot = endSample > (UINT64_MAX - first) / n ? UINT64_MAX : first + endSample * n;
    until.end = endSlot;
    std::uint64_t chords = 0, samples = 0, start = first;
    std::vector<std::uint64_t> totals(n, 0);
    PrintHeader(n);
    const auto chord = [&](const synth::ChordPlayed& c) {
        // A chord that reaches the end time is counted up to it, and is the last.
        const std::uint64_t end = std::min(machine.clock(), endSlot);
        const std::uint64_t played = (end - start) / n;
        const std::vector<std::uint64_t> levels = counter.TakeLevels(played);
        std::printf("%llu %zu %02X %02X %02X %u %llu", static_cast<unsigned long long>(chords), c.offset / 3,
                    c.pitch1, c.pitch2, c.pitch3, unsigned{c.tickLength}, static_cast<unsigned long long>(played));
        PrintLevels(levels);
        for (unsigned k = 0; k < n; ++k) totals[k] += levels[k];
        samples += played;
        start = end;
        ++chords;
        if (end < machine.clock() || samples == endSample) throw EndReached{};
    };
    std::uint64_t writes = first;
    try {
        if (endSample > 0) {
            machine.synth().PlayScore(score, music::ScoreBytes, chord);
            machine.Finish();
            writes = machine.clock();
        }
    } catch (const EndReached&) {
        writes = start;
    }
    std::printf("total chords %llu samples %llu writes %llu levels", static_cast<unsigned long long>(chords),
                static_cast<unsigned long long>(samples), static_cast<unsigned long long>(writes));
    PrintLevels(totals);
}

void RunTrace(const TraceOptions& opt) {
    auto music = std::make_unique<music::Music>();
    const tunefile::LoadedTune tune = tunefile::LoadTune(opt.tune, *music, stderr, true, PlayedWith(opt.engine, opt.tick));
    ApplyTick(opt.tick, *music, tune.name, tune.tickLength);
    synth::EngineKind kind = tune.engine;
    if (!opt.engine.empty()) kind = *synth::EngineFromName(opt.engine);
    pc::LevelCounter counter(synth::WritesPerSample(kind));
    std::uint64_t endSample = UINT64_MAX;
    if (opt.endTime) endSample = static_cast<std::uint64_t>(std::llround(*opt.endTime * synth::SamplesPerSecond(kind)));
    CountUntil until(counter);
    pc::WithMachine(kind, until, pc::PowerOn61,
                    [&](auto& machine) { Trace(machine, counter, until, *music, endSample); });
}

}  // namespace

void AddTraceCommand(CLI::App& app) {
    auto opt = std::make_shared<TraceOptions>();
    CLI::App* cmd = app.add_subcommand(
        "trace", "Play a tune on the virtual PC without sound; print each chord's samples at each level");
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    const std::vector<std::string> engines = EngineNames();
    cmd->add_option("--engine", opt->engine, "Play with this engine instead of the tune's own: " + ListOf(engines))
        ->type_name("NAME")
        ->check(OneOf(engines, "an engine"));
    AddTickOption(cmd, opt->tick);
    cmd->add_option("--end-time", opt->endTime, "Stop counting after this many seconds; the last chord is cut there")
        ->type_name("SECONDS")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    cmd->callback([opt] { RunTrace(*opt); });
}

}  // namespace cli

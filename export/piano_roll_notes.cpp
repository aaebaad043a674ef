// Where each note of a score lies in base ticks and in seconds, and the bar
// length its rhythm shows.
#include <cmath>
#include <cstdio>

#include "export/piano_roll.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"

namespace exports::roll {
namespace {

// Starts closer than this to a whole number of base ticks count as on it:
// the lengths are exact fractions, summed here in doubles.
constexpr double OnTick = 1e-6;

bool IsWhole(double ticks, int every) {
    const double q = ticks / every;
    return std::fabs(q - std::round(q)) * every < OnTick;
}

}  // namespace

PlacedTune PlaceNotes(const music::Music& music, synth::EngineKind engine, std::optional<std::uint16_t> tickLength,
                      double speed) {
    PlacedTune tune;
    const music::Score& score = music.score();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    const synth::Timeline timeline = synth::MakeTimeline(engine, bytes, music::ScoreBytes, tickLength.value_or(100));
    const double rate = synth::SamplesPerSecond(engine, speed);

    // Each chord's place in base ticks: the product of the length changes
    // before it, started afresh by a tick setting.
    std::vector<double> chordLength;
    double factor = 1, at = 0;
    for (std::uint16_t i = 0; i < score.count; ++i) {
        const music::ScoreEvent& e = score.events[i];
        if (music::IsChord(e)) {
            tune.chordTicks.push_back(at);
            chordLength.push_back(factor);
            at += factor;
        } else if (music::IsScale(e)) {
            if (e.byte[2] != 0) factor = factor * e.byte[1] / e.byte[2];
        } else if (e.byte[0] == music::TickEvent) {
            factor = 1;
        }
    }
    tune.totalTicks = at;
    const std::size_t chords = std::min(timeline.chords.size(), tune.chordTicks.size());
    tune.chordTicks.resize(chords);
    for (std::size_t c = 0; c < chords; ++c) {
        tune.chordStart.push_back(double(timeline.chords[c].start) / rate);
        tune.chordSeconds.push_back(double(timeline.chords[c].samples) / rate);
    }
    tune.seconds = double(timeline.totalSamples) / rate;

    // A voice's note runs over the chords that hold its pitch in a row.
    for (std::uint8_t v = 0; v < music::MaxVoices; ++v) {
        for (std::size_t c = 0; c < chords;) {
            const std::uint8_t pitch = timeline.chords[c].pitch[v];
            std::size_t end = c + 1;
            while (end < chords && timeline.chords[end].pitch[v] == pitch) ++end;
            if (pitch != 0) {
                PlacedNote n;
                n.voice = static_cast<std::uint8_t>(v + 1);
                n.pitch = pitch;
                n.startTicks = tune.chordTicks[c];
                n.ticks = tune.chordTicks[end - 1] + chordLength[end - 1] - n.startTicks;
                n.start = tune.chordStart[c];
                n.seconds = tune.chordStart[end - 1] + tune.chordSeconds[end - 1] - n.start;
                n.firstChord = static_cast<std::uint32_t>(c);
                n.chords = static_cast<std::uint32_t>(end - c);
                tune.notes.push_back(n);
            }
            c = end;
        }
    }
    tune.barTicks = InferBar(tune.notes, tune.totalTicks);
    return tune;
}

std::optional<int> InferBar(const std::vector<PlacedNote>& notes, double totalTicks) {
    const long ticks = std::lround(std::floor(totalTicks));
    if (ticks < 8 || notes.empty()) return std::nullopt;
    // Which whole base ticks a note starts on, and how much starts there
    // (long notes weigh more: they are what a bar's first beat carries).
    std::vector<double> weight(static_cast<std::size_t>(ticks), 0.0);
    for (const PlacedNote& n : notes)
        if (IsWhole(n.startTicks, 1)) {
            const long t = std::lround(n.startTicks);
            if (t >= 0 && t < ticks) weight[static_cast<std::size_t>(t)] += n.ticks;
        }
    std::optional<int> best;
    double bestContrast = 0;
    for (int bar : {2, 3, 4}) {
        double on = 0, off = 0;
        long onCount = 0, onHit = 0, offCount = 0;
        for (long t = 0; t < ticks; ++t) {
            const double w = weight[static_cast<std::size_t>(t)];
            if (t % bar == 0) {
                on += w;
                ++onCount;
                onHit += w > 0;
            } else {
                off += w;
                ++offCount;
            }
        }
        if (onCount == 0 || offCount == 0 || double(onHit) < 0.9 * double(onCount)) continue;
        const double contrast = (on / double(onCount)) / std::max(off / double(offCount), 1e-9);
        // A bar must stand out clearly, and a longer one must beat a shorter
        // one by a margin: otherwise every multiple of the true bar would tie.
        if (contrast > 1.25 && (!best || contrast > bestContrast * 1.1)) {
            best = bar;
            bestContrast = contrast;
        }
    }
    return best;
}

std::string Title(const ExportInput& input, const PlacedTune& tune) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", tune.seconds);
    const std::size_t slash = input.tuneName.find_last_of('/');
    const std::string name = slash == std::string::npos ? input.tuneName : input.tuneName.substr(slash + 1);
    std::string title = name + " \u00b7 " + std::string(synth::Describe(input.engine).title) +
                        " \u00b7 tick " + std::to_string(input.tickLength.value_or(100)) + " \u00b7 " + length;
    if (input.speed != 1.0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " at speed %g", input.speed);
        title += speed;
    }
    return title;
}

}  // namespace exports::roll

// Where each note of a score lies in base ticks and in seconds, and the bar
// length its rhythm shows.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/file_names.hpp"
#include "export/piano_roll.hpp"
#include "music/chord_walk.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"

namespace exports::roll {
namespace {

// Starts closer than this to a whole number of base ticks count as on it:
// the lengths are exact fractions, summed here in doubles.
constexpr double OnTick = 1e-6;

double Ticks(const music::WideRational& r) { return double(r.num) / double(r.den); }

bool IsWhole(double ticks, int every) {
    const double q = ticks / every;
    return std::fabs(q - std::round(q)) * every < OnTick;
}

}  // namespace

TimedTune TimeNotes(const music::Music& music, synth::EngineKind engine, std::optional<std::uint16_t> tickLength,
                      double speed, std::span<const music::PlacedNote> placed) {
    TimedTune tune;
    const music::Score& score = music.score();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    const synth::Timeline timeline = synth::MakeTimeline(engine, bytes, music::ScoreBytes, tickLength.value_or(100));
    const double rate = synth::SamplesPerSecond(engine, speed);

    // Each chord's place in base ticks, by the one walk over the chords.
    std::vector<double> chordLength;
    double at = 0;
    for (const music::ChordStep& c : music::Chords(score)) {
        const double length = c.exact ? Ticks(c.length) : 0;
        tune.chordTicks.push_back(at);
        chordLength.push_back(length);
        at += length;
    }
    tune.totalTicks = at;
    const std::size_t chords = std::min(timeline.chords.size(), tune.chordTicks.size());
    tune.chordTicks.resize(chords);
    for (std::size_t c = 0; c < chords; ++c) {
        tune.chordStart.push_back(double(timeline.chords[c].start) / rate);
        tune.chordSeconds.push_back(double(timeline.chords[c].samples) / rate);
    }
    tune.seconds = double(timeline.totalSamples) / rate;

    // A note over chords first..end: its times are theirs.
    const auto add = [&](std::uint8_t voice, std::uint8_t pitch, std::size_t first, std::size_t end,
                         music::Accidental accidental) {
        TimedNote n;
        n.voice = voice;
        n.pitch = pitch;
        n.accidental = accidental;
        n.startTicks = tune.chordTicks[first];
        n.ticks = tune.chordTicks[end - 1] + chordLength[end - 1] - n.startTicks;
        n.start = tune.chordStart[first];
        n.seconds = tune.chordStart[end - 1] + tune.chordSeconds[end - 1] - n.start;
        n.firstChord = static_cast<std::uint32_t>(first);
        n.chords = static_cast<std::uint32_t>(end - first);
        tune.notes.push_back(n);
    };
    const music::NoteView view(score, placed);
    const bool fits = !placed.empty() && view.matchesScore() && view.exact();
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        if (fits) {
            for (const music::Note& n : view.notes(v))
                if (n.firstChord < n.endChord && n.endChord <= chords) add(v, n.pitch, n.firstChord, n.endChord, n.accidental);
            continue;
        }
        for (std::size_t c = 0; c < chords;) {
            const std::uint8_t pitch = timeline.chords[c].pitch[v - 1];
            std::size_t end = c + 1;
            while (end < chords && timeline.chords[end].pitch[v - 1] == pitch) ++end;
            if (pitch != 0) add(v, pitch, c, end, music::Accidental::None);
            c = end;
        }
    }
    tune.barTicks = InferBar(tune.notes, tune.totalTicks);
    return tune;
}

std::optional<int> InferBar(const std::vector<TimedNote>& notes, double totalTicks) {
    const long ticks = std::lround(std::floor(totalTicks));
    if (ticks < 8 || notes.empty()) return std::nullopt;
    // How much starts on each whole base tick: long notes weigh more (a
    // bar's first beat carries them), and a note that repeats its voice's
    // last one weighs half (an accompaniment's repeated beats are not bars).
    std::vector<double> weight(static_cast<std::size_t>(ticks), 0.0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const TimedNote& n = notes[i];
        if (!IsWhole(n.startTicks, 1)) continue;
        const long t = std::lround(n.startTicks);
        if (t < 0 || t >= ticks) continue;
        const bool repeat = i > 0 && notes[i - 1].voice == n.voice && notes[i - 1].pitch == n.pitch &&
                            std::fabs(notes[i - 1].startTicks + notes[i - 1].ticks - n.startTicks) < OnTick;
        weight[static_cast<std::size_t>(t)] += repeat ? n.ticks / 2 : n.ticks;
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

std::string Title(const ExportInput& input, const TimedTune& tune) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", tune.seconds);
    std::string title = std::string(BaseName(input.tuneName)) + " \u00b7 " + std::string(synth::Describe(input.engine).title) +
                        " \u00b7 tick " + std::to_string(input.tickLength.value_or(100)) + " \u00b7 " + length;
    if (input.speed != 1.0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " at speed %g", input.speed);
        title += speed;
    }
    return title;
}

}  // namespace exports::roll

#include "synth/rhythm.hpp"

#include <algorithm>
#include <cmath>

#include "music/chord_walk.hpp"
#include "music/note_view.hpp"

namespace synth {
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

Rhythm RhythmOf(const music::Score& score, const Timeline& timeline, std::span<const music::PlacedNote> placed) {
    Rhythm rhythm;
    // Each chord's place in base ticks, by the one walk over the chords.
    std::vector<double> chordLength;
    double at = 0;
    for (const music::ChordStep& c : music::Chords(score)) {
        const double length = c.exact ? Ticks(c.length) : 0;
        rhythm.chordTicks.push_back(at);
        chordLength.push_back(length);
        at += length;
    }
    rhythm.totalTicks = at;
    const std::size_t chords = std::min(timeline.chords.size(), rhythm.chordTicks.size());
    rhythm.chordTicks.resize(chords);

    // A note over chords first..end: its ticks are theirs.
    const auto add = [&](std::uint8_t voice, std::uint8_t pitch, std::size_t first, std::size_t end,
                         music::Accidental accidental) {
        TickNote n;
        n.voice = voice;
        n.pitch = pitch;
        n.accidental = accidental;
        n.startTicks = rhythm.chordTicks[first];
        n.ticks = rhythm.chordTicks[end - 1] + chordLength[end - 1] - n.startTicks;
        n.firstChord = static_cast<std::uint32_t>(first);
        n.chords = static_cast<std::uint32_t>(end - first);
        rhythm.notes.push_back(n);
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
    rhythm.barTicks = InferBar(rhythm.notes, rhythm.totalTicks);
    return rhythm;
}

std::optional<int> BarOf(const music::Score& score, EngineKind engine, std::span<const music::PlacedNote> placed) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    return RhythmOf(score, MakeTimeline(engine, bytes, music::ScoreBytes), placed).barTicks;
}

std::optional<int> InferBar(std::span<const TickNote> notes, double totalTicks) {
    const long ticks = std::lround(std::floor(totalTicks));
    if (ticks < 8 || notes.empty()) return std::nullopt;
    // How much starts on each whole base tick: long notes weigh more (a
    // bar's first beat carries them), and a note that repeats its voice's
    // last one weighs half (an accompaniment's repeated beats are not bars).
    std::vector<double> weight(static_cast<std::size_t>(ticks), 0.0);
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const TickNote& n = notes[i];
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

}  // namespace synth

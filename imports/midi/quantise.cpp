#include "imports/midi/quantise.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <stdexcept>

#include "imports/midi/midi_import.hpp"
#include "synth/engines.hpp"

namespace imports::midi {
namespace {

constexpr int MaxGrid = 960;

}  // namespace

Timeline Quantise(const File& file, FileNotes& read, std::optional<std::uint32_t> grid) {
    Timeline t;
    t.ticksPerQuarter = file.ticksPerQuarter;
    if (grid) {
        t.grid = *grid;
    } else {
        // The coarsest grid on which every note starts and ends exactly: its
        // N is the division over the largest common factor of all the times.
        // A file of this project's may need any grid; others get a grid a
        // musician would name, or sixteenths.
        std::int64_t common = file.ticksPerQuarter;
        for (const Note& note : read.notes) common = std::gcd(common, std::gcd(note.start, note.end));
        if (read.own.present) {  // its rests start and its voices end on the grid too
            for (const auto& marks : {read.rests, read.ends})
                for (const auto& [track, tick] : marks) common = std::gcd(common, static_cast<std::int64_t>(tick));
            common = std::gcd(common, static_cast<std::int64_t>(read.endTick));
        }
        const std::int64_t exact = file.ticksPerQuarter / common;
        if (read.own.present) {
            t.gridFits = Smooth(exact);  // any grid, however fine: the times are the score's
            if (t.gridFits) t.grid = static_cast<std::uint32_t>(exact);
        } else {
            for (std::uint32_t n : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u, 48u, 64u})
                if (!t.gridFits && n % exact == 0) {
                    t.grid = n;
                    t.gridFits = true;
                }
        }
        if (!t.gridFits) t.grid = DefaultGrid;
    }
    for (Note& n : read.notes) {
        n.start = t.Units(static_cast<std::uint64_t>(n.start));
        n.end = std::max(t.Units(static_cast<std::uint64_t>(n.end)), n.start + 1);
    }
    for (auto& r : read.rests) r.second = static_cast<std::uint64_t>(t.Units(r.second));
    for (auto& r : read.ends) r.second = static_cast<std::uint64_t>(t.Units(r.second));
    for (KeySignature& k : read.keys) k.at = t.Units(static_cast<std::uint64_t>(k.at));
    t.meters = read.meters;
    return t;
}

std::string Timeline::Place(std::int64_t units) const {
    const Fraction q = Quarters(units);
    const auto after = std::upper_bound(meters.begin() + 1, meters.end(), q,
                                        [](const Fraction& at, const Meter& m) { return at < m.at; });
    const std::size_t i = static_cast<std::size_t>(after - meters.begin()) - 1;
    const std::int64_t bar = meters[i].firstBar;
    const Fraction len = meters[i].beat * Fraction(meters[i].beats);
    const Fraction into = q - meters[i].at;
    const std::int64_t bars = (into / len).Floor();
    const std::int64_t beat = ((into - len * Fraction(bars)) / meters[i].beat).Floor() + 1;
    return "bar " + std::to_string(bar + bars) + ", beat " + std::to_string(beat);
}

Tempo ChooseTempo(const FileNotes& read, const Timeline& timeline, std::int64_t end, synth::EngineKind engine,
                  double speed, bool engineGiven) {
    Tempo out;
    const OwnSettings& own = read.own;
    if (own.present && !engineGiven && (own.tickLength || own.noTick)) {
        out.tick = own.tickLength;
        out.own = true;
        return out;
    }
    auto near = [](std::uint32_t a, std::uint32_t b) {  // within 1%: the same tempo to a listener
        return std::abs(static_cast<double>(a) - static_cast<double>(b)) <= 0.01 * std::max(a, b);
    };
    // The tempo that holds longest over the notes; the others are noted.
    const std::uint64_t endTick =
        static_cast<std::uint64_t>(Fraction(end * timeline.ticksPerQuarter, timeline.grid).Round());
    struct Span {
        std::uint64_t from, to;
        std::uint32_t tempo;
    };
    std::vector<Span> spans;
    std::uint32_t current = DefaultTempo;
    std::uint64_t from = 0;
    for (const auto& [tick, us] : read.tempos) {
        if (tick >= endTick) break;
        if (tick > from) spans.push_back({from, tick, current});
        from = std::max(from, tick);
        current = us;
    }
    if (endTick > from || spans.empty()) spans.push_back({from, std::max(endTick, from), current});
    std::map<std::uint32_t, std::uint64_t> held;
    for (const Span& sp : spans) held[sp.tempo] += sp.to - sp.from;
    std::uint64_t best = 0;
    out.tempo = spans.front().tempo;
    for (const Span& sp : spans)  // the earliest of the longest held
        if (held[sp.tempo] > best) best = held[sp.tempo], out.tempo = sp.tempo;
    // A file of this project's follows the engine's chords with small
    // changes; only others' changes are the music's.
    for (std::size_t i = 0; i < spans.size() && !own.present; ++i) {
        if (near(spans[i].tempo, out.tempo) || (i > 0 && near(spans[i - 1].tempo, spans[i].tempo))) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%.4g quarter notes a minute from here are played at %.4g",
                      60e6 / spans[i].tempo, 60e6 / out.tempo);
        const std::int64_t at = timeline.Units(spans[i].from);
        out.warnings.push_back({at, text});
        out.notKept.push_back("track 1, " + timeline.Place(at) + ": " + text);
    }
    const double samplesPerBeat =
        out.tempo / 1e6 * synth::SamplesPerSecond(engine, speed) * static_cast<double>(own.quarters);
    long tick = 0;
    switch (engine) {
        case synth::EngineKind::Wave:  // passes of tickLength + 1 samples
            tick = std::lround(samplesPerBeat / synth::WaveTraits::PassesPerChord) - 1;
            break;
        case synth::EngineKind::Pulse:  // tickLength passes of a fixed length
            tick = std::lround(samplesPerBeat / synth::PulseTraits::SamplesPerPass);
            break;
    }
    out.tick = static_cast<std::uint16_t>(std::clamp(tick, 1L, 65535L));
    return out;
}

std::optional<std::uint32_t> ParseGrid(const std::string& text) {
    if (text == "auto") return std::nullopt;
    const std::string n = text.starts_with("1/") ? text.substr(2) : text;
    const bool digits = !n.empty() && n.size() <= 4 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    const long v = digits ? std::stol(n) : 0;
    if (v < 1 || v > MaxGrid || !Smooth(v))
        throw std::invalid_argument("--grid takes auto or 1/N of a quarter note, N from 1 to 960 with no prime "
                                    "factor above 7 (1/4: sixteenths, 1/6: eighth triplets), not '" + text + "'");
    return static_cast<std::uint32_t>(v);
}

}  // namespace imports::midi

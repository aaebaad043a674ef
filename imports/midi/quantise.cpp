#include "imports/midi/quantise.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <iterator>
#include <numeric>
#include <stdexcept>

#include "export/midi/midi_summary.hpp"
#include "imports/midi/midi_import.hpp"
#include "imports/timing.hpp"
#include "imports/midi/pickup.hpp"
#include "imports/timing.hpp"
#include "imports/tune_writer.hpp"
#include "synth/engines.hpp"

namespace imports::midi {
namespace {

constexpr int MaxGrid = 960;
// Where no grid holds the tempos' lengths exactly, times are rounded to the
// coarsest grid that keeps each within this of the file's: onsets nearer
// than about 10 ms sound together.
constexpr double NearEnough = 0.010;

// The tempo that holds longest up to `endTick` (in the file's ticks), the
// earliest of those: most of the music then reads in plain lengths.
std::uint32_t LongestHeld(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& tempos, std::uint64_t endTick) {
    struct Span {
        std::uint64_t from, to;
        std::uint32_t tempo;
    };
    std::vector<Span> spans;
    std::uint32_t current = DefaultTempo;
    std::uint64_t from = 0;
    for (const auto& [tick, us] : tempos) {
        if (tick >= endTick) break;
        if (tick > from) spans.push_back({from, tick, current});
        from = std::max(from, tick);
        current = us;
    }
    if (endTick > from || spans.empty()) spans.push_back({from, std::max(endTick, from), current});
    std::map<std::uint32_t, std::uint64_t> held;
    for (const Span& sp : spans) held[sp.tempo] += sp.to - sp.from;
    std::uint64_t best = 0;
    std::uint32_t tempo = spans.front().tempo;
    for (const Span& sp : spans)
        if (held[sp.tempo] > best) best = held[sp.tempo], tempo = sp.tempo;
    return tempo;
}

// The grid for times folded from several tempos: the coarsest that holds
// them all exactly, else the coarsest no coarser than the file's own grid
// (`own`, of its quarter notes) that keeps every time near enough.
void ChooseFoldedGrid(Timeline& t, const std::vector<std::uint64_t>& times, std::uint32_t own,
                      std::optional<std::uint32_t> given) {
    const TempoFold& fold = *t.fold;
    if (!given) {
        std::int64_t common = 1;
        for (const std::uint64_t tick : times) {
            const std::optional<Fraction> at = fold.Exact(tick);
            common = at ? common / std::gcd(common, at->den) * at->den : 0;
            if (common == 0 || common > 64) break;
        }
        t.gridFits = false;
        for (const std::uint32_t n : Grids)
            if (!t.gridFits && common > 0 && n % common == 0) {
                t.grid = n;
                t.gridFits = true;
            }
    }
    const long double secondsPerLength = fold.base() / 1e6L;
    auto moves = [&](std::uint32_t grid) {
        Timeline::Rounded most;
        bool any = false;
        for (const std::uint64_t tick : times) {
            const long double at = fold.Lengths(tick) * grid;
            const double moved = static_cast<double>(std::fabs(at - std::llround(at)) / grid * secondsPerLength);
            if (moved < 1e-6) continue;
            const std::int64_t units = std::llround(at);
            if (!any || units < most.first) most.first = units;
            most.seconds = std::max(most.seconds, moved);
            any = true;
        }
        return any ? std::optional<Timeline::Rounded>(most) : std::nullopt;
    };
    if (!given && !t.gridFits) {
        t.grid = Grids[std::size(Grids) - 1];
        for (const std::uint32_t n : Grids) {
            if (n % own != 0) continue;
            const std::optional<Timeline::Rounded> m = moves(n);
            if (!m || m->seconds <= NearEnough) {
                t.grid = n;
                break;
            }
        }
    }
    t.rounded = moves(t.grid);
    if (t.rounded) t.gridFits = false;
}

// Where the bars start, if not at 0 (FindPickup: the accented place in the
// bar, or the heaviest beat where it is clearly the first): an upbeat.
// Only where one meter holds throughout, in files of others' (this
// project's files start on a bar line); drums are not the tune. Times go
// to the file's own grid first (`grid`), so that notes played in by hand
// fall on their beats.
Fraction Upbeat(const FileNotes& read, std::int64_t ticksPerQuarter, std::uint32_t grid) {
    if (read.own.present || read.meters.size() != 1 || read.notes.empty()) return Fraction(0);
    const auto onGrid = [&](std::int64_t tick) { return Fraction(Fraction(tick * grid, ticksPerQuarter).Round(), grid); };
    std::vector<Onset> onsets;
    std::vector<Strike> strikes;
    for (const Note& n : read.notes) {
        if (n.channel == exports::midi::DrumChannel) continue;
        const Fraction at = onGrid(n.start), length = std::max(onGrid(n.end) - at, Fraction(1, grid));
        strikes.push_back({at, n.track << 4 | n.channel, n.velocity});
        if (!onsets.empty() && onsets.back().at == at) onsets.back().length = std::max(onsets.back().length, length);
        else onsets.push_back({at, length});
    }
    return FindPickup(onsets, strikes, read.meters.front().beats, read.meters.front().beat);
}

}  // namespace

Timeline Quantise(const File& file, FileNotes& read, std::optional<std::uint32_t> grid,
                  std::optional<std::uint32_t> foldGrid) {
    Timeline t;
    t.ticksPerQuarter = file.ticksPerQuarter;
    // The coarsest grid on which every note starts and ends exactly: its N
    // is the division over the largest common factor of all the times. A
    // file of this project's may need any grid; others get a grid a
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
        for (std::uint32_t n : Grids)
            if (!t.gridFits && n % exact == 0) {
                t.grid = n;
                t.gridFits = true;
            }
    }
    if (!t.gridFits) t.grid = DefaultGrid;
    t.ownGrid = t.grid;
    if (grid) t.grid = *grid;

    // Others' tempo changes are the music's: each goes into the lengths.
    // (A file of this project's follows the engine's chords with small
    // changes, which its own tick holds.)
    if (!read.own.present && !read.notes.empty()) {
        std::uint64_t endTick = 0;
        std::vector<std::uint64_t> times;
        for (const Note& n : read.notes) {
            endTick = std::max(endTick, static_cast<std::uint64_t>(n.end));
            times.push_back(static_cast<std::uint64_t>(n.start));
            times.push_back(static_cast<std::uint64_t>(n.end));
        }
        std::vector<std::pair<std::uint64_t, std::uint32_t>> sounding;  // the tempos before the music ends
        for (const auto& change : read.tempos)
            if (change.first < endTick) sounding.push_back(change);
        auto fold = std::make_shared<const TempoFold>(sounding, file.ticksPerQuarter, LongestHeld(sounding, endTick));
        if (!fold->single()) {
            t.fold = std::move(fold);
            // Notes played in by hand, off every grid, go to the grid of
            // sixteenths first, as with one tempo; only what the tempos do
            // to them then rounds again, else the rounding would keep the
            // hand's unevenness on the finest grid.
            const std::int64_t step = file.ticksPerQuarter / t.ownGrid;
            const bool snapped = !t.gridFits && !grid && file.ticksPerQuarter % t.ownGrid == 0 && step > 1;
            if (snapped) {
                const auto snap = [&](std::int64_t tick) { return Fraction(tick, step).Round() * step; };
                for (Note& n : read.notes) {
                    n.start = snap(n.start);
                    n.end = std::max(snap(n.end), n.start + step);
                }
                for (std::uint64_t& tick : times) tick = static_cast<std::uint64_t>(snap(static_cast<std::int64_t>(tick)));
            }
            std::sort(times.begin(), times.end());
            if (!grid && foldGrid) t.grid = *foldGrid;
            ChooseFoldedGrid(t, times, t.ownGrid, grid ? grid : foldGrid);
            if (snapped) t.gridFits = false;
        }
    }

    t.meters = read.meters;
    t.pickup = Upbeat(read, file.ticksPerQuarter, t.ownGrid);
    if (t.pickup > Fraction(0)) {  // bar 0 is the upbeat, a bar's last beats
        Meter first = t.meters.front();
        t.meters.front().firstBar = 0;
        first.at = t.pickup;
        t.meters.push_back(first);
    }
    t.clock = std::make_shared<const TempoFold>(read.tempos, file.ticksPerQuarter, DefaultTempo);
    for (const auto& [track, tick] : read.zeroTempos) t.zeroTempos.push_back({track, t.Units(tick)});
    for (Note& n : read.notes) {
        n.start = t.Units(static_cast<std::uint64_t>(n.start));
        n.end = std::max(t.Units(static_cast<std::uint64_t>(n.end)), n.start + 1);
    }
    for (auto& r : read.rests) r.second = static_cast<std::uint64_t>(t.Units(r.second));
    for (auto& r : read.ends) r.second = static_cast<std::uint64_t>(t.Units(r.second));
    for (KeySignature& k : read.keys) k.at = t.Units(static_cast<std::uint64_t>(k.at));
    return t;
}

std::int64_t Timeline::Units(std::uint64_t tick) const {
    if (!fold) return Fraction(static_cast<std::int64_t>(tick) * grid, ticksPerQuarter).Round();
    constexpr std::int64_t Exactly = std::int64_t{1} << 52;  // terms a grid's factor cannot take past 63 bits
    if (const std::optional<Fraction> at = fold->Exact(tick); at && at->num < Exactly && at->den < Exactly)
        return (*at * Fraction(grid)).Round();
    return std::llround(fold->Lengths(tick) * grid);
}

Fraction Timeline::Quarters(std::int64_t units) const {
    if (!fold) return Fraction(units, grid);
    const long double tick = fold->TickAt(static_cast<long double>(units) / grid);
    return Fraction(std::llround(tick), ticksPerQuarter);
}

std::vector<Fraction> Timeline::BarLines(std::int64_t end) const {
    std::vector<Fraction> bars;
    const Fraction last(end);
    for (std::size_t i = 0; i < meters.size(); ++i) {
        const Fraction len = meters[i].beat * Fraction(meters[i].beats);
        const std::optional<Fraction> stop =
            i + 1 < meters.size() ? std::optional<Fraction>(meters[i + 1].at) : std::nullopt;
        for (Fraction b = meters[i].at; (!stop || b < *stop) && bars.size() < 100000; b = b + len) {
            const Fraction at = fold ? Fraction(Units(static_cast<std::uint64_t>((b * Fraction(ticksPerQuarter)).Round())))
                                     : b * Fraction(grid);
            if (!(at < last)) break;
            bars.push_back(at);
        }
    }
    if (bars.empty()) bars.push_back(Fraction(0));
    return bars;
}

double Timeline::Seconds(std::int64_t units) const {
    const long double at = static_cast<long double>(units) / grid;
    return static_cast<double>(clock->Seconds(fold ? fold->TickAt(at) : at * static_cast<long double>(ticksPerQuarter)));
}

std::string Timeline::Place(std::int64_t units) const {
    Fraction q = Quarters(units);
    auto meterAt = [&](const Fraction& at) {
        const auto after = std::upper_bound(meters.begin() + 1, meters.end(), at,
                                            [](const Fraction& x, const Meter& m) { return x < m.at; });
        return static_cast<std::size_t>(after - meters.begin()) - 1;
    };
    if (fold) {  // a time rounded onto the grid is on the beat it was rounded from
        const Meter& m = meters[meterAt(q)];
        const Fraction beat = m.at + m.beat * Fraction(((q - m.at) / m.beat).Round());
        if (Units(static_cast<std::uint64_t>(std::max<std::int64_t>(0, (beat * Fraction(ticksPerQuarter)).Round()))) == units)
            q = beat;
    }
    const std::size_t i = meterAt(q);
    const std::int64_t bar = meters[i].firstBar;
    const Fraction len = meters[i].beat * Fraction(meters[i].beats);
    Fraction into = q - meters[i].at;
    if (meters[i].firstBar == 0) into = into + len - pickup;  // an upbeat is a bar's last beats
    const std::int64_t bars = (into / len).Floor();
    const std::int64_t beat = ((into - len * Fraction(bars)) / meters[i].beat).Floor() + 1;
    return "bar " + std::to_string(bar + bars) + ", beat " + std::to_string(beat);
}

Tempo ChooseTempo(const FileNotes& read, const Timeline& timeline, std::int64_t end, synth::EngineKind engine,
                  double speed, bool engineGiven) {
    Tempo out;
    const OwnSettings& own = read.own;
    for (const auto& [track, at] : timeline.zeroTempos)
        out.warnings.push_back({track, at, "a tempo of 0 microseconds a quarter note is left out: the tempo before it holds"});
    if (!own.unreadSpeed.empty())
        out.warnings.push_back({1, 0, "its text event names speed '" + own.unreadSpeed +
                                          "', not a speed from 0.001 to 1000: its pitches and tempo are read at speed 1"});
    if (timeline.rounded) {
        char text[300];
        std::snprintf(text, sizeof text,
                      "the tempo changes are written into the lengths, which a grid of 1/%u of a quarter note holds "
                      "only as near as %.0f ms: times from here are up to that far from the file's",
                      timeline.grid, std::max(1.0, timeline.rounded->seconds * 1000));
        out.warnings.push_back({1, timeline.rounded->first, text});
    }
    if (own.present && !engineGiven && (own.tickLength || own.noTick)) {
        out.tick = own.tickLength;
        out.own = true;
        return out;
    }
    if (timeline.fold) {
        out.tempo = timeline.fold->base();
    } else {
        const std::uint64_t endTick =
            static_cast<std::uint64_t>(Fraction(end * timeline.ticksPerQuarter, timeline.grid).Round());
        out.tempo = LongestHeld(read.tempos, endTick);
    }
    const double samplesPerBeat =
        out.tempo / 1e6 * synth::SamplesPerSecond(engine, speed) * static_cast<double>(own.quarters);
    out.tick = TickForSamples(engine, samplesPerBeat);
    return out;
}

FittedTune FitTick(std::string tune, const Timeline& timeline, Tempo& tempo, synth::EngineKind engine, double speed,
                   std::int64_t end) {
    FittedTune out;
    const double seconds = timeline.Seconds(end);
    if (tempo.own) {
        const std::optional<double> played = PlayedSeconds(tune);
        char text[300];
        if (played && seconds > 0 && std::abs(*played / speed - seconds) > 0.01 * seconds) {
            std::snprintf(text, sizeof text,
                          "the file lasts %.1f s, but the tune at the tick its text event names lasts %.1f s%s: that "
                          "tick is kept (with --engine the file's tempo sets it)",
                          seconds, *played / speed, speed == 1 ? "" : " at that speed");
            out.warning = Tempo::Warning{1, 0, text};
        }
        if (speed != 1) {
            std::snprintf(text, sizeof text, "Written at speed %g: play --speed %g plays the tune as the file lasts.",
                          speed, speed);
            tune = AddComment(tune, text);
        }
    }
    // One tempo throughout: the nearest tick keeps it, unless the length
    // changes' truncations (a note of 43/48 and a rest of 5/48, each bar)
    // take the tune more than 1% from the file's length; then, as with
    // tempos folded in, the tick that keeps every chord nearest its time.
    const bool drifts = [&] {
        if (timeline.fold || !tempo.tick || tempo.own || seconds <= 0) return false;
        const std::optional<double> played = PlayedSeconds(tune);
        return played && std::abs(*played - seconds) > 0.01 * seconds;
    }();
    if (!tempo.tick || (!timeline.fold && !drifts)) {
        out.tune = std::move(tune);
        return out;
    }
    const double secondsPerLength = (timeline.fold ? timeline.fold->base() : tempo.tempo) / 1e6;
    const std::string row = "\ntick " + std::to_string(*tempo.tick) + "\n";
    const std::size_t at = tune.find(row);
    const TickChoice best = BestTick(tune, engine, secondsPerLength, *tempo.tick);
    if (at != std::string::npos && best.tick != *tempo.tick) {
        tune.replace(at, row.size(), "\ntick " + std::to_string(best.tick) + "\n");
        tempo.tick = best.tick;
    }
    const std::optional<double> played = PlayedSeconds(tune);
    if (played) {
        char text[300];
        std::snprintf(text, sizeof text, "Length: %.1f s on %s; the MIDI file's notes: %.1f s.", *played,
                      std::string(synth::Describe(engine).title).c_str(), seconds);
        tune = AddComment(tune, text);
        if (seconds > 0) out.off = std::abs(*played - seconds) / seconds;
        if (std::abs(*played - seconds) > 0.01 * seconds) {
            std::snprintf(text, sizeof text,
                          "the tune lasts %.1f s and the file %.1f s: the engine plays each chord a whole number of "
                          "ticks, and at tick %u the shortest notes lose or gain much of one",
                          *played, seconds, static_cast<unsigned>(*tempo.tick));
            out.warning = Tempo::Warning{1, 0, text};
        }
    }
    out.tune = std::move(tune);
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

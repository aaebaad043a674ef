#include "imports/timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "imports/tune_writer.hpp"
#include "music/music.hpp"
#include "synth/engines.hpp"
#include "synth/increment_tables.hpp"
#include "tunefile/played_lengths.hpp"

namespace imports {
namespace {

// Where exact times need a grid finer than the writer takes, or one the
// notation's marks cannot write (a prime factor above 7), they are rounded
// to this one: 1/96 of a quarter note holds sixty-fourth notes, triplets and
// seven eighths of a sixteenth.
constexpr std::int64_t RoundingGrid = 96;
// The finest grid of a quarter note times are kept exact on. Beyond the
// writer's grid the base tick is a part of a quarter note.
constexpr std::int64_t MaxExactGrid = 4096;
// Within this the tune and the source last alike to a listener.
constexpr double SameLength = 0.01;

// The base tick is a quarter note at the tempo that lasts longest (the
// earliest of those), as most of the music then reads in plain lengths.
std::uint32_t LongestTempo(const SourceVoices& voices) {
    std::map<std::uint32_t, double> held;
    std::uint32_t first = 0;
    for (const auto& v : voices)
        for (const SourceNote& n : v) {
            if (first == 0) first = n.tempo;
            held[n.tempo] += n.quarters.ToDouble() / n.tempo;
        }
    std::uint32_t best = first;
    for (const auto& [tempo, minutes] : held)
        if (minutes > held[best]) best = tempo;
    return best;
}

double SourceSeconds(const SourceVoices& voices) {
    double longest = 0;
    for (const auto& v : voices) {
        double s = 0;
        for (const SourceNote& n : v) s += n.quarters.ToDouble() * 60.0 / n.tempo;
        longest = std::max(longest, s);
    }
    return longest;
}

std::string Seconds(double s) {
    char text[40];
    // Tenths up to days; beyond that (a hostile file's hours of rounding)
    // the figure in powers of ten, not forty digits cut off.
    std::snprintf(text, sizeof text, s < 10 ? "%.4g s" : s < 1e6 ? "%.1f s" : "%.3g s", s);
    return text;
}

struct Placed {
    std::array<std::vector<TimedNote>, music::MaxVoices> voices;
    std::int64_t grid = 1;
    bool held = true;                     // every note on the grid exactly
    const SourceNote* inexact = nullptr;  // the first note whose times were rounded
    double rounded = 0;                   // the most a time moved, in quarter notes at the base tempo
    std::size_t dropped = 0;              // notes rounded to nothing
};

// The notes on the coarsest grid that holds them all (where the notation
// can write it), or rounded to `grid`.
Placed PlaceNotes(const SourceVoices& voices, std::uint32_t tempo, synth::EngineKind engine, bool concert,
                  std::optional<std::int64_t> grid) {
    Placed p;
    auto baseTicks = [&](const SourceNote& n) { return n.quarters * Fraction(tempo, n.tempo); };
    for (const auto& v : voices)
        for (const SourceNote& n : v) {
            const std::int64_t den = baseTicks(n).den;
            const std::int64_t lcm = p.grid / std::gcd(p.grid, den) * den;
            if (!Smooth(den) || lcm > MaxExactGrid) {
                p.held = false;
                break;
            }
            p.grid = lcm;
        }
    if (!p.held) p.grid = RoundingGrid;
    if (grid) p.grid = *grid;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        long double t = 0;  // rounded only at each note's ends, so that no error adds up
        for (const SourceNote& n : voices[v]) {
            const Fraction b = baseTicks(n);
            const long double next = t + static_cast<long double>(b.num) / static_cast<long double>(b.den);
            const std::int64_t end = std::llround(next * p.grid);
            const std::int64_t units = end - std::llround(t * p.grid);
            t = next;
            const double moved = static_cast<double>(std::fabs(next * p.grid - static_cast<long double>(end))) /
                                 static_cast<double>(p.grid);
            if (moved > 1e-9 && !p.inexact) p.inexact = &n;
            p.rounded = std::max(p.rounded, moved);
            if (units <= 0) {
                ++p.dropped;
                continue;
            }
            const int pitch = n.key < 0 ? 0 : PitchOf(engine, n.key, concert);
            p.voices[v].push_back({pitch, Fraction(units, p.grid), n.line, n.column});
        }
    }
    return p;
}

// One way to write the tune: its notes on a grid, the base tick, the tick.
struct Plan {
    Placed placed;
    std::int64_t quarter = 1;  // base ticks in a quarter note
    std::uint16_t nearest = 0;
    TickChoice tick{0, 0};
    double baseSeconds = 0;
    TuneDraft draft;
    double error() const { return tick.error + placed.rounded * baseSeconds * static_cast<double>(quarter); }
};

Plan MakePlan(const SourceVoices& voices, std::uint32_t tempo, synth::EngineKind engine, bool concert,
              std::optional<std::int64_t> grid) {
    Plan p;
    p.placed = PlaceNotes(voices, tempo, engine, concert, grid);
    // A quarter note is `quarter` base ticks, 1 unless the grid is finer
    // than the writer takes.
    while (p.placed.grid / p.quarter > MaxGrid || p.placed.grid % p.quarter != 0) ++p.quarter;
    for (auto& v : p.placed.voices)
        for (TimedNote& n : v) n.length = n.length * Fraction(p.quarter);
    p.nearest = TickFor(engine, tempo * static_cast<std::uint32_t>(p.quarter));
    p.baseSeconds = 60.0 / static_cast<double>(tempo) / static_cast<double>(p.quarter);
    p.draft.engine = engine;
    p.draft.tick = p.nearest;
    p.draft.grid = p.placed.grid / p.quarter;
    p.draft.bar = Fraction(4 * p.quarter);
    p.draft.voices = p.placed.voices;
    p.tick = BestTick(WriteTune(p.draft).text, engine, p.baseSeconds, p.nearest);
    p.draft.tick = p.tick.tick;
    return p;
}

}  // namespace

TickChoice BestTick(const std::string& tune, synth::EngineKind engine, double seconds, std::uint16_t nearest) {
    const auto built = std::make_unique<music::Music>();
    if (!tunefile::ReadTune(tunefile::Source("import.tune", tune), *built).ok()) return {nearest, 1e300};
    const auto score = std::make_unique<music::Score>(built->score());
    if (score->count == 0 || score->events[0].byte[0] != music::TickEvent) return {nearest, 1e300};
    std::int64_t common = 1;
    for (const tunefile::PlayedChord& c : tunefile::PlayLengths(*score, engine).chords) {
        common = common / std::gcd(common, c.start.den) * c.start.den;
        if (common > 0xFFFF) {
            common = 1;
            break;
        }
    }
    // Ticks slower or faster make up for the engine's extra tick a chord
    // (WaveSynth) and for what the length changes lose: each truncates, so
    // that a tune of many of them settles at a lower tick length than it
    // started at, far enough for a tenth of the tune's time at 1/96 grids.
    std::vector<std::int64_t> candidates;
    const std::int64_t window = std::max<std::int64_t>(nearest / 4, 2);
    const std::int64_t stride = std::max<std::int64_t>(1, 2 * window / 400);
    for (std::int64_t t = nearest - window; t <= nearest + window; t += stride) candidates.push_back(t);
    candidates.push_back(nearest);
    for (std::int64_t q = 2; q <= common; ++q)
        if (common % q == 0) {
            candidates.push_back(nearest / q * q);
            candidates.push_back(nearest / q * q + q);
        }
    std::uint16_t best = nearest;
    double bestError = 1e300;
    for (const std::int64_t t : candidates) {
        if (t < 1 || t > 0xFFFF) continue;
        score->events[0].byte[1] = static_cast<std::uint8_t>(t & 0xFF);
        score->events[0].byte[2] = static_cast<std::uint8_t>(t >> 8);
        const tunefile::PlayedScore played = tunefile::PlayLengths(*score, engine);
        double error = 0;
        std::uint64_t samples = 0;
        for (const tunefile::PlayedChord& c : played.chords) {
            const double want = static_cast<double>(c.start.num) / static_cast<double>(c.start.den) * seconds;
            error = std::max(error, std::abs(static_cast<double>(samples) / played.samplesPerSecond - want));
            samples += c.samples;
        }
        const auto distance = [&](std::int64_t x) { return x > nearest ? x - nearest : nearest - x; };
        if (error < bestError || (error == bestError && distance(t) < distance(best))) {
            best = static_cast<std::uint16_t>(t);
            bestError = error;
        }
    }
    return {best, bestError};
}

int PitchOf(synth::EngineKind engine, int key, bool concert) {
    constexpr int ConcertOffset = 11;  // MIDI 69 (A above middle C) is A of octave 4, pitch 58
    if (concert) return key - ConcertOffset;
    // Pitch 1 sounds exactly at the table's base; each pitch above it is a
    // semitone higher, every table entry less than half a semitone below its
    // place, so the nearest place is the nearest pitch.
    const synth::IncrementTableType& table =
        engine == synth::EngineKind::Wave ? synth::WaveIncrements : synth::PulseIncrements;
    const double base = table[1] * synth::SamplesPerSecond(engine) / 65536.0;
    const double baseKey = 69.0 + 12.0 * std::log2(base / 440.0);
    return static_cast<int>(std::lround(key - baseKey)) + LowestPitch;
}

std::uint16_t TickFor(synth::EngineKind engine, std::uint32_t tempo) {
    return TickForSamples(engine, 60.0 / tempo * synth::SamplesPerSecond(engine));
}

std::uint16_t TickForSamples(synth::EngineKind engine, double samples) {
    long tick = 0;
    switch (engine) {
        case synth::EngineKind::Wave:  // passes of tickLength + 1 samples
            tick = std::lround(samples / synth::WaveTraits::PassesPerChord) - 1;
            break;
        case synth::EngineKind::Pulse:  // tickLength passes of a fixed length
            tick = std::lround(samples / synth::PulseTraits::SamplesPerPass);
            break;
    }
    return static_cast<std::uint16_t>(std::clamp(tick, 1L, static_cast<long>(music::MaxTickLength)));
}

double SecondsOfLength1(synth::EngineKind engine, std::uint16_t tick) {
    double samples = 0;
    switch (engine) {
        case synth::EngineKind::Wave: samples = synth::WaveTraits::PassesPerChord * (tick + 1.0); break;
        case synth::EngineKind::Pulse: samples = synth::PulseTraits::SamplesPerPass * static_cast<double>(tick); break;
    }
    return samples / synth::SamplesPerSecond(engine);
}

TextImport FinishImport(ReadSource source, const ImportSettings& settings) {
    const bool any = std::any_of(source.voices.begin(), source.voices.end(), [](const std::vector<SourceNote>& v) {
        return std::any_of(v.begin(), v.end(), [](const SourceNote& n) { return n.key >= 0; });
    });
    if (!any) throw NotTheFormat("no notes to import");
    for (auto& v : source.voices)  // a voice of rests alone is no voice
        if (std::none_of(v.begin(), v.end(), [](const SourceNote& n) { return n.key >= 0; })) v.clear();
    TextImport out;
    out.diagnostics = std::move(source.diagnostics);
    const synth::EngineKind engine = settings.engine.value_or(synth::EngineKind::Wave);
    const std::uint32_t tempo = LongestTempo(source.voices);
    auto warn = [&](std::uint32_t line, std::uint32_t column, std::string message) {
        out.diagnostics.push_back({tunefile::Severity::Warning, line, column, std::move(message), line > 0});
    };
    const double want = SourceSeconds(source.voices);
    // The engine's ticks (about 1.5 ms) cannot hold every grid: a time of
    // 1/128 of a quarter note, at the tick a tempo needs, is a few ticks and
    // a part, which every length change around it truncates, so that the
    // tune drifts. Where the grid that holds the notes drifts by more than
    // a hundredth of the tune (and 5 ms), a coarser one may keep nearer.
    Plan plan = MakePlan(source.voices, tempo, engine, settings.concert, std::nullopt);
    const Plan first = plan;
    if (plan.error() > std::max(0.01 * want, 0.005))
        for (const std::int64_t g : {4, 8, 12, 16, 24, 32, 48, 64, 96})
            if (g < first.placed.grid) {
                Plan other = MakePlan(source.voices, tempo, engine, settings.concert, g);
                // No note may round to nothing that the finer grid keeps.
                if (other.placed.dropped <= first.placed.dropped && other.error() < plan.error()) plan = std::move(other);
            }
    const Placed& placed = plan.placed;
    const std::int64_t quarter = plan.quarter;
    const std::uint16_t nearest = plan.nearest, tick = plan.tick.tick;
    TuneDraft& draft = plan.draft;
    if (placed.inexact && first.placed.held && plan.placed.grid != first.placed.grid) {
        warn(placed.inexact->line, placed.inexact->column,
             "times from here on are rounded to 1/" + std::to_string(placed.grid) +
                 " of a quarter note: the engine's whole ticks keep it within " + Seconds(plan.error()) +
                 " of the source's times, 1/" + std::to_string(first.placed.grid) + " within " +
                 Seconds(first.error()));
    } else if (placed.inexact) {
        const SourceNote& n = *placed.inexact;
        const Fraction b = n.quarters * Fraction(tempo, n.tempo);
        warn(n.line, n.column,
             "this note lasts " + std::to_string(b.num) + "/" + std::to_string(b.den) +
                 " of a quarter note at " + std::to_string(tempo) +
                 " a minute, which no grid the notation writes holds beside the others: every time is rounded "
                 "to 1/" + std::to_string(placed.grid) + " of a quarter note");
    }
    if (placed.dropped > 0)
        warn(0, 0, std::to_string(placed.dropped) + (placed.dropped == 1 ? " note was" : " notes were") +
                       " shorter than half the grid and left out");
    draft.comments.push_back(settings.sourceName + ", imported by speaker import.");
    for (const std::string& c : source.comments) draft.comments.push_back(c);
    char line[400];
    std::snprintf(line, sizeof line, "Tempo: %u quarter notes a minute; a quarter note is a length of %lld, %s.",
                  tempo, static_cast<long long>(quarter), Seconds(60.0 / tempo).c_str());
    draft.comments.emplace_back(line);
    std::snprintf(line, sizeof line, "Tick %u plays a length of 1 in %s on %s%s.", tick,
                  Seconds(SecondsOfLength1(engine, tick)).c_str(), std::string(synth::Describe(engine).title).c_str(),
                  (tick == nearest ? std::string()
                                   : "; of the ticks near " + std::to_string(nearest) +
                                         " it keeps every chord nearest its time (the engine's length changes drop "
                                         "parts of a tick)")
                      .c_str());
    draft.comments.emplace_back(line);
    draft.comments.push_back(settings.concert
                                 ? "Pitches: by name (middle C is C of octave 4, A 440 Hz is A of octave 4)."
                                 : "Pitches: the speaker's nearest (middle C sounds as C of octave 2).");
    std::snprintf(line, sizeof line, "Grid: 1/%lld of a quarter note%s; bars of 4 quarter notes.",
                  static_cast<long long>(placed.grid), placed.inexact ? " (times rounded to it)" : "");
    draft.comments.emplace_back(line);
    WrittenTune written = WriteTune(draft);
    out.diagnostics.insert(out.diagnostics.end(), written.warnings.begin(), written.warnings.end());
    out.tune = std::move(written.text);
    if (const std::optional<double> played = PlayedSeconds(out.tune)) {
        out.tune = AddComment(out.tune, "Length: " + Seconds(*played) + " on " +
                                            std::string(synth::Describe(engine).title) + "; " + source.kind + ": " +
                                            Seconds(want) + ".");
        if (want > 0 && std::abs(*played - want) > SameLength * want)
            warn(source.tempoLine, source.tempoColumn,
                 "the tune lasts " + Seconds(*played) + " and " + source.kind + " " + Seconds(want) +
                     ": the engine plays each chord a whole number of ticks, and at tick " + std::to_string(tick) +
                     " the shortest notes lose or gain much of one");
    }
    std::stable_sort(out.diagnostics.begin(), out.diagnostics.end(),
                     [](const tunefile::Diagnostic& x, const tunefile::Diagnostic& y) {
                         return x.line != y.line ? x.line < y.line : x.column < y.column;
                     });
    return out;
}

}  // namespace imports

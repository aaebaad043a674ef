#include "imports/timing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "music/music.hpp"
#include "tunefile/played_lengths.hpp"

#include "imports/tune_writer.hpp"
#include "synth/engines.hpp"
#include "synth/increment_tables.hpp"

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
    std::snprintf(text, sizeof text, s < 10 ? "%.4g s" : "%.1f s", s);
    return text;
}

struct Placed {
    std::array<std::vector<TimedNote>, music::MaxVoices> voices;
    std::int64_t grid = 1;
    const SourceNote* inexact = nullptr;  // the first note off every grid the writer takes
    std::size_t dropped = 0;              // notes rounded to nothing
};

Placed PlaceNotes(const SourceVoices& voices, std::uint32_t tempo, synth::EngineKind engine, bool concert) {
    Placed p;
    auto baseTicks = [&](const SourceNote& n) { return n.quarters * Fraction(tempo, n.tempo); };
    for (const auto& v : voices)
        for (const SourceNote& n : v) {
            const std::int64_t den = baseTicks(n).den;
            const std::int64_t lcm = p.grid / std::gcd(p.grid, den) * den;
            if (!Smooth(den) || lcm > MaxExactGrid) {
                p.inexact = &n;
                break;
            }
            p.grid = lcm;
        }
    if (p.inexact) p.grid = RoundingGrid;
    for (std::size_t v = 0; v < voices.size(); ++v) {
        long double t = 0;  // rounded only at each note's ends, so that no error adds up
        for (const SourceNote& n : voices[v]) {
            const Fraction b = baseTicks(n);
            const long double next = t + static_cast<long double>(b.num) / static_cast<long double>(b.den);
            const std::int64_t units = std::llround(next * p.grid) - std::llround(t * p.grid);
            t = next;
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

// Of the ticks near `nearest`, the one at which the engine plays every
// chord nearest its time (a length of 1 lasting `seconds`). The engine
// scales its tick length by whole numbers, truncating: at a tick that is a
// multiple of every chord length's denominator no length change loses a
// part of a tick, where the nearest tick may lose one at each and drift.
std::uint16_t BestTick(const std::string& tune, synth::EngineKind engine, double seconds, std::uint16_t nearest) {
    const auto built = std::make_unique<music::Music>();
    if (!tunefile::ReadTune(tunefile::Source("import.tune", tune), *built).ok()) return nearest;
    const auto score = std::make_unique<music::Score>(built->score());
    if (score->count == 0 || score->events[0].byte[0] != music::TickEvent) return nearest;
    std::int64_t common = 1;
    for (const tunefile::PlayedChord& c : tunefile::PlayLengths(*score, engine).chords) {
        common = common / std::gcd(common, c.start.den) * c.start.den;
        if (common > 0xFFFF) return nearest;
    }
    // Ticks a little slower or faster make up for the engine's extra tick
    // a chord (WaveSynth) and for what the length changes lose.
    std::vector<std::int64_t> candidates;
    const std::int64_t window = std::clamp<std::int64_t>(nearest / 32, 2, 32);
    for (std::int64_t t = nearest - window; t <= nearest + window; ++t) candidates.push_back(t);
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
    return best;
}

}  // namespace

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
    const double samples = 60.0 / tempo * synth::SamplesPerSecond(engine);
    long tick = 0;
    switch (engine) {
        case synth::EngineKind::Wave:  // passes of tickLength + 1 samples
            tick = std::lround(samples / synth::WaveTraits::PassesPerChord) - 1;
            break;
        case synth::EngineKind::Pulse:  // tickLength passes of a fixed length
            tick = std::lround(samples / synth::PulseTraits::SamplesPerPass);
            break;
    }
    return static_cast<std::uint16_t>(std::clamp(tick, 1L, 65535L));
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
    Placed placed = PlaceNotes(source.voices, tempo, engine, settings.concert);
    // A quarter note is `quarter` base ticks, 1 unless the grid is finer
    // than the writer takes.
    std::int64_t quarter = 1;
    while (placed.grid / quarter > MaxGrid || placed.grid % quarter != 0) ++quarter;
    for (auto& v : placed.voices)
        for (TimedNote& n : v) n.length = n.length * Fraction(quarter);
    const std::uint16_t nearest = TickFor(engine, tempo * static_cast<std::uint32_t>(quarter));
    auto warn = [&](std::uint32_t line, std::uint32_t column, std::string message) {
        out.diagnostics.push_back({tunefile::Severity::Warning, line, column, std::move(message), line > 0});
    };

    TuneDraft draft;
    draft.engine = engine;
    draft.tick = nearest;
    draft.grid = placed.grid / quarter;
    draft.bar = Fraction(4 * quarter);
    draft.voices = placed.voices;
    if (placed.inexact) {
        const SourceNote& n = *placed.inexact;
        const Fraction b = n.quarters * Fraction(tempo, n.tempo);
        warn(n.line, n.column,
             "this note lasts " + std::to_string(b.num) + "/" + std::to_string(b.den) +
                 " of a quarter note at " + std::to_string(tempo) +
                 " a minute, which no grid the notation writes holds beside the others: every time is rounded "
                 "to 1/" + std::to_string(RoundingGrid) + " of a quarter note");
    }
    if (placed.dropped > 0)
        warn(0, 0, std::to_string(placed.dropped) + (placed.dropped == 1 ? " note was" : " notes were") +
                       " shorter than half the grid and left out");
    const double baseSeconds = 60.0 / static_cast<double>(tempo) / static_cast<double>(quarter);
    const std::uint16_t tick = BestTick(WriteTune(draft).text, engine, baseSeconds, nearest);
    draft.tick = tick;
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
    const double want = SourceSeconds(source.voices);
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

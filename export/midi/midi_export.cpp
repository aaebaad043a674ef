#include "export/midi/midi_export.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "export/midi/midi_file.hpp"
#include "export/midi/midi_pitch.hpp"
#include "music/chord_walk.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"

namespace exports::midi {
namespace {

constexpr std::int64_t MaxDivision = 0x7FFF;
// Divisions a user's programs show well; the exact one is a multiple of
// this where it fits.
constexpr std::int64_t PreferredDivision = 480;
constexpr std::int64_t FallbackDivision = 960;
constexpr std::int64_t MaxQuarters = MaxQuartersPerLength;
// The tempo map is corrected once the file's clock strays this far from
// the engine's.
constexpr double ToleranceMicroseconds = 100.0;
constexpr std::uint8_t Velocity = 100;
constexpr std::uint8_t SquareLead = 80;  // General MIDI program 81, "Lead 1 (square)"
constexpr int BendRangeSemitones = 2;

// Each chord's start in score lengths, and the end of the last, by the one
// walk over the chords.
std::vector<Fraction> ChordStarts(const music::Score& score) {
    std::vector<Fraction> starts;
    Fraction t = 0;
    for (const music::ChordStep& c : music::Chords(score)) {
        starts.push_back(t);
        t = t + Fraction(c.length.num, c.length.den);
    }
    starts.push_back(t);
    return starts;
}

// Ticks a quarter note, and quarter notes a score length.
struct Clock {
    std::int64_t division;
    std::int64_t quarters;
};

// Whether a file `lengths` score lengths long keeps its last tick within
// what the format counts (32 bits).
bool Holds(Clock c, Fraction lengths) {
    return lengths.ToDouble() * static_cast<double>(c.division * c.quarters) < static_cast<double>(MaxTick);
}

// `exact`: ticks a score length that put every time on a whole tick (0: too
// many for any clock); `least`: the quarters a score length must span at
// least for the tempo, and `fewest` the power of two at or above it. A
// multiple of the preferred division where that fits, else the exact one;
// where a quarter cannot hold that many ticks, a score length of more
// quarters, sharing the ticks out; only where nothing exact fits, the
// finest rounded clock whose last tick the format can count.
Clock ChooseClock(std::int64_t exact, std::int64_t least, std::int64_t fewest, Fraction lengths) {
    if (exact != 0) {
        for (const Clock c : {Clock{std::lcm(exact, PreferredDivision), fewest}, Clock{exact, fewest}})
            if (c.division <= MaxDivision && Holds(c, lengths)) return c;
        for (std::int64_t q = least; q <= MaxQuarters; ++q)
            if (const Clock c{exact / std::gcd(exact, q), q}; Smooth(q) && c.division <= MaxDivision && Holds(c, lengths))
                return c;
    }
    Clock c{FallbackDivision, fewest};
    while (c.division > 1 && !Holds(c, lengths)) c.division /= 2;
    if (!Holds(c, lengths)) throw std::runtime_error("the tune is too long for a MIDI file to count its time");
    return c;
}

// A time signature of `quarters` quarter notes a bar, counted in halves or
// wholes where the count passes a byte; none where even that cannot say it.
void PutMeter(TrackWriter& track, std::int64_t quarters) {
    int power = 2;  // of the beat's denominator: 2 is a quarter note
    while (quarters > 255 && quarters % 2 == 0 && power > 0) {
        quarters /= 2;
        --power;
    }
    if (quarters > 255) return;
    const int clocksPerBeat = 96 >> power;  // 24 MIDI clocks a quarter note
    const char data[4] = {static_cast<char>(quarters), static_cast<char>(power), static_cast<char>(clocksPerBeat), 8};
    track.Meta(0, MetaTimeSignature, std::string_view(data, 4));
}

// The tick of `f` score lengths at `perLength` ticks each: exact where the
// clock is (f's denominator divides perLength), else rounded to the nearest.
std::uint32_t ToTick(Fraction f, std::int64_t perLength) {
    const std::int64_t g = std::gcd(f.den, perLength);
    if (f.den == g) return static_cast<std::uint32_t>(f.num * (perLength / g));
    return static_cast<std::uint32_t>(std::llround(static_cast<long double>(f.num) * static_cast<long double>(perLength / g) /
                                                   static_cast<long double>(f.den / g)));
}

std::string ShortNumber(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

struct Bend {
    std::uint8_t note;
    std::uint16_t value;  // 0..16383, 8192 at rest
};

Bend SoundOf(const ExportSettings& s, std::uint8_t pitch) {
    if (s.concert) return {static_cast<std::uint8_t>(pitch + ConcertOffset), 8192};
    const double m = SoundingNote(s.engine, pitch, s.speed);
    const long note = std::lround(m);
    const long cents = std::lround((m - static_cast<double>(note)) * 100.0);
    const long value = 8192 + std::lround(static_cast<double>(cents) * 8192.0 / (100.0 * BendRangeSemitones));
    return {static_cast<std::uint8_t>(std::clamp(note, 0L, 127L)), static_cast<std::uint16_t>(std::clamp(value, 0L, 16383L))};
}

}  // namespace

std::string RowsText(std::span<const music::PlacedNote> placed) {
    std::string out(RowsPrefix);
    std::uint8_t voice = 0;
    std::uint16_t column = 0;
    std::size_t count = 0;
    const auto flush = [&] {
        if (count > 0) out += (out.size() > RowsPrefix.size() ? " " : "") + std::to_string(voice) + "x" + std::to_string(count);
    };
    for (const music::PlacedNote& p : placed) {
        // A row ends where another voice's begins, or where the columns start again.
        if (p.voice != voice || p.column <= column) {
            flush();
            voice = p.voice;
            count = 0;
        }
        column = p.column;
        ++count;
    }
    flush();
    return out;
}

std::vector<ScoreNote> NotesOf(const music::Music& music, std::span<const music::PlacedNote> placed) {
    // Sounding notes from the note view; rests where the placed notes put
    // them, each voice's time running on from note to note.
    const music::NoteView view(music.score(), placed);
    std::vector<ScoreNote> out;
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        std::vector<ScoreNote> rests;
        Fraction t = 0;
        for (const music::PlacedNote& p : placed) {
            if (p.voice != v) continue;
            const Fraction length(p.length.num, p.length.den);
            if (p.rest()) rests.push_back({v, 0, t, length});
            t = t + length;
        }
        std::size_t r = 0;
        for (const music::Note& n : view.notes(v)) {
            const Fraction start(n.start.num, n.start.den);
            for (; r < rests.size() && rests[r].start < start; ++r) out.push_back(rests[r]);
            out.push_back({v, n.pitch, start, Fraction(n.length.num, n.length.den)});
        }
        for (; r < rests.size(); ++r) out.push_back(rests[r]);
    }
    return out;
}

std::string SettingsText(const ExportSettings& s) {
    return "speaker: engine " + std::string(synth::Describe(s.engine).name) + "; tick " +
           (s.tickLength ? std::to_string(*s.tickLength) : std::string("none")) + "; speed " + ShortNumber(s.speed) +
           "; pitches " + (s.concert ? "concert" : "sounding") +
           (s.quartersPerLength > 1 ? "; quarters " + std::to_string(s.quartersPerLength) : "");
}

std::vector<std::uint8_t> MakeMidi(const music::Music& music, std::span<const music::PlacedNote> placed,
                                   const ExportSettings& s, MidiSummary* summary) {
    const std::vector<ScoreNote> notes = NotesOf(music, placed);
    const std::vector<Fraction> starts = ChordStarts(music.score());
    const synth::Timeline timeline =
        synth::MakeTimeline(s.engine, reinterpret_cast<const std::uint8_t*>(music.score().events.data()),
                            music::ScoreBytes, s.tickLength.value_or(synth::StartTickLength));

    // The quarter notes a score length must span: more than one where a
    // quarter would last longer than a tempo event can say (tick lengths
    // above about 12000).
    const double samplesPerSecond = synth::SamplesPerSecond(s.engine, s.speed);
    const std::size_t chords = std::min(timeline.chords.size(), starts.size() - 1);
    double slowest = 0;  // microseconds per score length
    for (std::size_t k = 0; k < chords; ++k)
        if (const double len = (starts[k + 1] - starts[k]).ToDouble(); len > 0)
            slowest = std::max(slowest, timeline.chords[k].samples * 1e6 / samplesPerSecond / len);
    const double longestTempo = 0.9 * 0xFFFFFF;
    const auto least = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(slowest / longestTempo)), 1, MaxQuarters);
    std::int64_t fewest = 1;
    while (slowest / static_cast<double>(fewest) > longestTempo && fewest < MaxQuarters) fewest *= 2;

    // Ticks a score length that put every note's and chord's ends on a
    // whole tick: a multiple of every denominator.
    std::int64_t exact = 1;
    auto need = [&](Fraction f) {
        constexpr std::int64_t most = MaxDivision * MaxQuarters;
        const std::int64_t g = std::gcd(exact, f.den);
        if (exact != 0) exact = f.den / g > most / exact ? 0 : exact / g * f.den;
    };
    for (const Fraction& f : starts) need(f);
    for (const ScoreNote& n : notes) need(n.start + n.length);
    const Clock clock = ChooseClock(exact, least, fewest, starts.back());
    const std::int64_t division = clock.division;
    const std::int64_t quarters = clock.quarters;
    ExportSettings named = s;
    named.quartersPerLength = static_cast<int>(quarters);
    const std::int64_t perLength = division * quarters;

    std::vector<TrackWriter> tracks(1);
    TrackWriter& tempo = tracks[0];
    tempo.Meta(0, MetaTrackName, s.title);
    tempo.Meta(0, MetaText, SettingsText(named));
    if (s.barLength) PutMeter(tempo, *s.barLength * quarters);
    if (!placed.empty()) tempo.Meta(0, MetaSequencer, std::string(1, OwnMakerId) + RowsText(placed));

    // The tempo map: the file's clock kept within the tolerance of the
    // engine's at every chord, with as few changes as that allows.
    double drift = 0;  // file time minus engine time, microseconds
    std::uint32_t current = 0;
    for (std::size_t k = 0; k < chords; ++k) {
        const std::uint32_t from = ToTick(starts[k], perLength);
        const std::uint32_t ticks = ToTick(starts[k + 1], perLength) - from;
        const double real = timeline.chords[k].samples * 1e6 / samplesPerSecond;
        if (ticks == 0) {
            drift -= real;
            continue;
        }
        const double quartersHere = static_cast<double>(ticks) / static_cast<double>(division);
        if (current == 0 || std::abs(drift + quartersHere * current - real) > ToleranceMicroseconds) {
            const double wanted = (real - drift) / quartersHere;
            const auto next = static_cast<std::uint32_t>(std::clamp(std::lround(wanted), 1L, 0xFFFFFFL));
            tempo.Reach(from);
            if (next != current) tempo.Tempo(from, next);
            current = next;
        }
        drift += quartersHere * current - real;
    }
    const std::uint32_t end = ToTick(starts.back(), perLength);
    tempo.Reach(end);
    tempo.End(end);

    MidiSummary held;
    held.seconds = static_cast<double>(timeline.totalSamples) / samplesPerSecond;

    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        const auto channel = static_cast<std::uint8_t>(v - 1);
        TrackWriter track;
        std::uint16_t bend = 8192;
        const bool sounds = std::any_of(notes.begin(), notes.end(),
                                        [&](const ScoreNote& n) { return n.voice == v && n.pitch != 0; });
        if (!sounds) continue;
        ++held.voices;
        const ScoreNote* last = nullptr;
        for (const ScoreNote& n : notes) {
            if (n.voice != v) continue;
            if (last == nullptr) {  // the voice's first note or rest: the track's setup
                track.Meta(0, MetaTrackName, "voice " + std::to_string(v));
                track.Channel(0, static_cast<std::uint8_t>(0xC0 | channel), SquareLead);
                if (!s.concert) {
                    // Bend range: registered parameter 0, then the null parameter.
                    const std::uint8_t cc = static_cast<std::uint8_t>(0xB0 | channel);
                    track.Channel(0, cc, 101, 0);
                    track.Channel(0, cc, 100, 0);
                    track.Channel(0, cc, 6, BendRangeSemitones);
                    track.Channel(0, cc, 38, 0);
                    track.Channel(0, cc, 101, 127);
                    track.Channel(0, cc, 100, 127);
                }
            }
            last = &n;
            const std::uint32_t on = ToTick(n.start, perLength);
            const std::uint32_t off = ToTick(n.start + n.length, perLength);
            track.Reach(on);
            if (n.pitch == 0) {
                // Rests one after another stay apart, as the score keeps them.
                track.Meta(on, MetaText, "rest");
                continue;
            }
            ++held.notes;
            const Bend b = SoundOf(s, n.pitch);
            if (b.value != bend) {
                track.Channel(on, static_cast<std::uint8_t>(0xE0 | channel), b.value & 0x7F,
                              static_cast<std::uint8_t>(b.value >> 7));
                bend = b.value;
            }
            track.Channel(on, static_cast<std::uint8_t>(0x90 | channel), b.note, Velocity);
            track.Reach(off);
            track.Channel(off, static_cast<std::uint8_t>(0x80 | channel), b.note, 0);
        }
        if (last->pitch == 0) {  // where the voice's last rest ends (it has a note: sounds)
            const std::uint32_t restEnd = ToTick(last->start + last->length, perLength);
            track.Reach(restEnd);
            track.Meta(restEnd, MetaText, "end");
        }
        track.Reach(end);
        track.End(end);
        tracks.push_back(std::move(track));
    }
    if (summary != nullptr) *summary = held;
    return WriteFile(static_cast<std::uint16_t>(division), tracks);
}

}  // namespace exports::midi

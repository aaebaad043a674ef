/*
 * Replays a score with one engine's integer timing next to the exact lengths as written, and turns
 * the differences into warnings placed on notes and rests. PlayLengths picks the engine and Play
 * walks the events once, giving one record per chord: exact start, written ticks, played tick
 * length and samples. WarnOfPlayedLengths then looks for three things in those records: a wrapped
 * tick length, a tick length stuck at 0, and a tune longer than an hour. Blamed maps each such
 * chord back to the voices' notes, so that a message lands where the tune's writer can act on it.
 */
#include "tunefile/played_lengths.hpp"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>

#include "music/chord_walk.hpp"
#include "synth/engines.hpp"
#include "synth/score_walk.hpp"
#include "tunefile/tune_file_internal.hpp"

namespace tunefile {
namespace {

// Exact product in lowest terms, or nothing when the numerator overflows 64 bits. A length of 1/4
// at 192 ticks gives 192/4, reduced to 48/1; with 0 ticks the gcd is the denominator, so the
// result is 0/1.
std::optional<music::WideRational> Times(music::WideRational r, std::uint16_t ticks) {
    std::int64_t num;
    if (__builtin_mul_overflow(r.num, std::int64_t{ticks}, &num)) return std::nullopt;
    const std::int64_t g = std::gcd(num, r.den);
    return g > 1 ? music::WideRational{num / g, r.den / g} : music::WideRational{num, r.den};
}

// Keeps two tick lengths: tickLength follows the engine through each scale event and picks up its
// truncation and wrapping, while written changes only at a tick event, so that it can be
// multiplied by the exact chord length. A given startTick replaces both the default and the value
// in each tick event.
template <class Traits>
PlayedScore Play(const music::Score& score, std::optional<std::uint16_t> startTick) {
    PlayedScore played;
    played.samplesPerSecond = Traits::SamplesPerSecond;
    // How many one-tick chords the engine's playing of a 0 amounts to, by integer division; the
    // warnings quote it as a number of ticks.
    played.zeroPlaysAs = Traits::SamplesPerChord(0) / Traits::SamplesPerChord(1);
    // The engine's tick length, event by event, by its own arithmetic; the
    // written lengths by the one walk over a score's lengths.
    std::uint16_t tickLength = startTick.value_or(synth::StartTickLength), written = tickLength;
    bool wrapped = false;
    music::WideRational start{};
    for (music::ScoreWalk walk(score); !walk.atEnd(); walk.Step()) {
        const music::ScoreEvent& e = walk.event();
        if (e.byte[0] == music::TickEvent) {
            // The low byte comes first: bytes 44 and 1 give 44 + 256 = 300.
            tickLength = written = startTick.value_or(static_cast<std::uint16_t>(e.byte[1] | e.byte[2] << 8));
        } else if (music::IsScale(e)) {
            // Tested before tickLength is overwritten, since the check needs the value going into
            // the scale. The flag accumulates because several scales may precede one chord, and a
            // wrap in an earlier one must still reach that chord; it is cleared once the chord is
            // recorded.
            wrapped = wrapped || synth::ScaleWraps<Traits>(tickLength, e.byte[1], e.byte[2]);
            tickLength = synth::ScaleTickLength<Traits>(tickLength, e.byte[1], e.byte[2]);
        } else if (music::IsChord(e)) {
            const std::optional<music::WideRational> ticks =
                walk.exact() ? Times(walk.length(), written) : std::nullopt;
            const std::optional<music::WideRational> end = ticks ? music::TryAdd(start, walk.length()) : std::nullopt;
            if (!end) {
                // Once exactness is lost, the chords gathered so far are dropped too, and
                // samplesPerSecond returns to its default. Callers must therefore test exact
                // before they use the other fields.
                played = PlayedScore{};
                played.exact = false;
                return played;
            }
            const std::uint32_t samples = Traits::SamplesPerChord(tickLength);
            const bool zeroTooLong = tickLength == 0 && Traits::SamplesPerChord(0) > Traits::SamplesPerChord(1);
            played.chords.push_back({start, *ticks, tickLength, samples, wrapped, zeroTooLong});
            played.totalSamples += samples;
            start = *end;
            wrapped = false;
        }
    }
    return played;
}

// Seconds for a message: 91.0 s, 1.25 s, 0.002 s.
std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, s >= 10 ? "%.1f s" : s >= 1 ? "%.2f s" : "%.3f s", s);
    return buf;
}

// 1:31:02
std::string HoursMinutesSeconds(double s) {
    // The fraction of a second is cut off, not rounded: 5462.9 gives 1:31:02.
    const auto whole = static_cast<unsigned long long>(s);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    return buf;
}

// The chord sounding at the hour, when the tune lasts longer.
std::optional<std::size_t> ChordAtTheHour(const PlayedScore& played) {
    // Widened to 64 bits before multiplying. The comparison below is strict, so a chord ending
    // exactly on the hour is passed over for the next one, and a tune of exactly one hour yields
    // nothing.
    const std::uint64_t hour = std::uint64_t{3600} * played.samplesPerSecond;
    std::uint64_t end = 0;
    for (std::size_t k = 0; k < played.chords.size(); ++k)
        if ((end += played.chords[k].samples) > hour) return k;
    return std::nullopt;
}

// A note or rest to blame for a chord, with the chords it covers.
struct Blame {
    int rank;  // 0: it is that chord alone; 1: it starts there; 2: it sounds through it
    std::uint8_t voice;
    std::size_t ordinal, first, end;
};

// For each chord that `flagged` names, who is to blame, the best ranked.
template <class Flagged>
std::vector<std::vector<Blame>> Blamed(const std::vector<PlayedChord>& chords, const VoicesPlaced& placed,
                                       Flagged flagged) {
    std::vector<std::vector<Blame>> blamed(chords.size());
    // Index of the first chord starting at or after t, or chords.size() past the last start. The
    // binary search relies on chords being in order of start, which Play ensures by adding up
    // their lengths.
    const auto chordAt = [&](music::WideRational t) {
        return static_cast<std::size_t>(
            std::lower_bound(chords.begin(), chords.end(), t,
                             [](const PlayedChord& c, music::WideRational at) {
                                 return music::ExactCompare(c.start, at) < 0;
                             }) -
            chords.begin());
    };
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        music::WideRational start{};
        for (std::size_t o = 0; o < placed[v - 1].size(); ++o) {
            const std::optional<music::WideRational> end = music::TryAdd(start, music::Widen(placed[v - 1][o].length));
            if (!end) break;
            // The note covers the half-open range from first to last, so a note of no length
            // covers nothing and is not blamed.
            const std::size_t first = chordAt(start), last = chordAt(*end);
            for (std::size_t k = first; k < last; ++k)
                if (flagged(k)) blamed[k].push_back({k == first ? (last == first + 1 ? 0 : 1) : 2, v, o, first, last});
            start = *end;
        }
    }
    for (std::vector<Blame>& b : blamed) {
        if (b.empty()) continue;
        // Ties stay, so two voices can both be blamed for one chord. Take a half note against two
        // quarters: the half ranks 1 on the first chord and 2 on the second, while each quarter
        // ranks 0 on its own chord, so only the quarters remain.
        const int best = std::min_element(b.begin(), b.end(), [](auto& x, auto& y) { return x.rank < y.rank; })->rank;
        std::erase_if(b, [best](const Blame& x) { return x.rank != best; });
    }
    return blamed;
}

}  // namespace

// Warnings come out in chord order, not voice by voice, and one note can receive several, since
// the three checks below are independent. A score whose lengths can't be followed exactly gets
// none.
std::vector<LengthWarning> WarnOfPlayedLengths(const music::Score& score, synth::EngineKind kind,
                                               const VoicesPlaced& placed, std::optional<std::uint16_t> tickLength) {
    const PlayedScore played = PlayLengths(score, kind, tickLength);
    std::vector<LengthWarning> warnings;
    if (!played.exact || played.chords.empty()) return warnings;
    const std::vector<PlayedChord>& chords = played.chords;
    const std::string title(synth::Describe(kind).title);
    const auto seconds = [&](std::uint64_t samples) { return Seconds(double(samples) / played.samplesPerSecond); };
    const auto longer = [](const PlayedChord& c) { return c.written.num >= c.written.den; };  // a tick or more

    // A tick length of 0 stays 0 (every factor multiplies it), so the first
    // chord at 0 decides the rest of the tune: said there, once. It matters
    // where the engine plays 0 long, or where a chord after it was written a
    // tick long or more (and plays as short as the shortest).
    std::optional<std::size_t> zero;
    for (std::size_t k = 0; k < chords.size() && !zero; ++k)
        if (chords[k].tickLength == 0) zero = k;
    // The search for longer chords starts after the zero chord itself. With an engine that plays 0
    // no longer than 1, a tail of chords all written under one tick, such as 1/2, loses nothing
    // worth a warning.
    if (zero && !chords[*zero].zeroTooLong && std::none_of(chords.begin() + std::ptrdiff_t(*zero) + 1, chords.end(), longer))
        zero.reset();
    const std::optional<std::size_t> hour = ChordAtTheHour(played);
    // An empty zero or hour compares unequal to every index, so those cases flag no chord.
    const std::vector<std::vector<Blame>> blamed =
        Blamed(chords, placed, [&](std::size_t k) { return chords[k].wrapped || k == zero || k == hour; });

    for (std::size_t k = 0; k < chords.size(); ++k) {
        const PlayedChord& c = chords[k];
        const bool later = k + 1 < chords.size();
        for (const Blame& b : blamed[k]) {
            const std::string noun = placed[b.voice - 1][b.ordinal].rest ? "rest" : "note";
            const auto say = [&](std::string message) { warnings.push_back({b.voice, b.ordinal, std::move(message)}); };
            if (c.wrapped)
                say("the tick length wraps at this " + noun + " in " + title + "'s 16-bit arithmetic: " +
                    SayTicks(c.written) + " play as " + std::to_string(c.tickLength) + ", " + seconds(c.samples) +
                    (later ? "; every length after it is cut alike" : ""));
            if (k == zero) {
                const bool alone = b.rank == 0;
                const std::string what =
                    alone ? "this " + noun + "'s length, " + SayTicks(c.written) +
                                (longer(c) ? ", comes to 0 ticks through the truncated lengths before it"
                                           : ", truncates to 0 ticks")
                          : "part of this " + noun + "'s length truncates to 0 ticks where another voice's note "
                                                     "starts or ends";
                // Sums the whole note, including the chords it covers before and after the zero
                // one, because the message gives the note's full sounding time.
                std::uint64_t samples = 0;
                for (std::size_t i = b.first; i < b.end; ++i) samples += chords[i].samples;
                if (c.zeroTooLong)
                    say(what + ": " + title + " plays " +
                        (alone ? "it as " + std::to_string(played.zeroPlaysAs) + " ticks, " + seconds(samples)
                               : "that part as " + std::to_string(played.zeroPlaysAs) + " ticks, and the " + noun +
                                     " as " + seconds(samples)) +
                        (later ? "; the tick length stays 0 from here on, so every later chord plays as long" : ""));
                else
                    say(what + ", and the tick length stays 0 from here on: " + title + " plays every later chord in " +
                        seconds(c.samples) + ", however long it is written");
            }
            if (k == hour)
                say("the tune lasts more than an hour on " + title + " (" +
                    HoursMinutesSeconds(double(played.totalSamples) / played.samplesPerSecond) +
                    "); the hour passes during this " + noun);
        }
    }
    return warnings;
}

// Turns the runtime engine kind into a Traits type, so that Play is compiled against each engine's
// own arithmetic.
PlayedScore PlayLengths(const music::Score& score, synth::EngineKind kind, std::optional<std::uint16_t> tickLength) {
    return synth::WithEngine(kind, [&]<class Traits>() { return Play<Traits>(score, tickLength); });
}

}  // namespace tunefile

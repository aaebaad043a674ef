/*
 * Converts a MIDI file's ticks into lengths, counted in quarter notes at one base tempo, and into
 * seconds, and turns lengths back into ticks. The constructor cuts the file into spans of constant
 * tempo, each holding the total length before it; a query finds the span that covers its place and
 * adds the part within. Totals are kept as fractions, which are given up where their terms grow
 * too large, and as long doubles, which remain.
 */
#include "imports/midi/tempo_fold.hpp"

#include <algorithm>

#include "imports/fraction.hpp"

namespace imports::midi {
namespace {

// Microseconds a quarter note: the MIDI file standard's tempo until a first tempo event.
constexpr std::uint32_t FileStartTempo = 500000;

// a * b, or none where a term would pass 2^62.
std::optional<Fraction> CheckedMul(Fraction a, Fraction b) {
    const Fraction x(a.num, b.den), y(b.num, a.den);  // cancelled crosswise first
    using Wide = __int128;
    const Wide n = Wide{x.num} * y.num, d = Wide{x.den} * y.den;
    constexpr Wide Limit = Wide{1} << 62;
    if (n >= Limit || -n >= Limit || d >= Limit) return std::nullopt;
    return Fraction(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
}

}  // namespace

// Needs the changes in tick order, since the differences below are unsigned. With 480 ticks a
// quarter note and a base of 500000, 480 ticks at 1000000 make a length of 2.
TempoFold::TempoFold(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& tempos,
                     std::int64_t ticksPerQuarter, std::uint32_t base)
    : ticksPerQuarter_(std::max<std::int64_t>(ticksPerQuarter, 1)), base_(std::max<std::uint32_t>(base, 1)) {
    spans_.push_back({0, FileStartTempo, 0, Fraction(0)});
    for (const auto& [tick, tempo] : tempos) {
        if (tempo == 0) continue;
        Span& last = spans_.back();
        if (tick == last.tick) {  // the later of two at one tick holds
            last.tempo = tempo;
            // The replaced tempo may now equal the one before it: dropping the span keeps
            // neighbours different.
            if (spans_.size() > 1 && spans_[spans_.size() - 2].tempo == tempo) spans_.pop_back();
            continue;
        }
        if (tempo == last.tempo) continue;
        const std::optional<Fraction> within = Within(last, tick - last.tick);
        std::optional<Fraction> exact;
        // Once one total has no exact form, no later span has one either.
        if (last.exact && within) exact = CheckedAdd(*last.exact, *within);
        const long double lengths = last.lengths + static_cast<long double>(tick - last.tick) * last.tempo /
                                                       (static_cast<long double>(ticksPerQuarter_) * base_);
        spans_.push_back({tick, tempo, lengths, exact});
    }
    single_ = std::all_of(spans_.begin(), spans_.end(), [&](const Span& s) { return s.tempo == base_; });
}

// A change counts from its own tick on. The first span starts at 0, so there is one before `after`
// for every tick.
const TempoFold::Span& TempoFold::SpanAt(std::uint64_t tick) const {
    const auto after =
        std::upper_bound(spans_.begin(), spans_.end(), tick, [](std::uint64_t t, const Span& s) { return t < s.tick; });
    return *std::prev(after);
}

std::optional<Fraction> TempoFold::Within(const Span& s, std::uint64_t ticks) const {
    if (ticks > (std::uint64_t{1} << 61)) return std::nullopt;
    return CheckedMul(Fraction(static_cast<std::int64_t>(ticks), ticksPerQuarter_), Fraction(s.tempo, base_));
}

std::optional<Fraction> TempoFold::Exact(std::uint64_t tick) const {
    const Span& s = SpanAt(tick);
    const std::optional<Fraction> within = Within(s, tick - s.tick);
    if (!s.exact || !within) return std::nullopt;
    return CheckedAdd(*s.exact, *within);
}

long double TempoFold::Lengths(std::uint64_t tick) const {
    const Span& s = SpanAt(tick);
    return s.lengths +
           static_cast<long double>(tick - s.tick) * s.tempo / (static_cast<long double>(ticksPerQuarter_) * base_);
}

// The base cancels out here. The whole tick picks the span, while the fraction still counts in the
// difference.
long double TempoFold::Seconds(long double tick) const {
    const std::uint64_t whole = tick <= 0 ? 0 : static_cast<std::uint64_t>(tick);
    const Span& s = SpanAt(whole);
    const long double lengths =
        s.lengths + (tick - static_cast<long double>(s.tick)) * s.tempo / (static_cast<long double>(ticksPerQuarter_) * base_);
    return lengths * base_ / 1e6L;
}

// The inverse of Lengths. Tempos of 0 never become spans, so the totals rise from span to span and
// the divisor is not 0. A negative length runs back from the first span.
long double TempoFold::TickAt(long double lengths) const {
    const auto after = std::upper_bound(spans_.begin(), spans_.end(), lengths,
                                        [](long double l, const Span& s) { return l < s.lengths; });
    const Span& s = after == spans_.begin() ? spans_.front() : *std::prev(after);
    return static_cast<long double>(s.tick) +
           (lengths - s.lengths) * static_cast<long double>(ticksPerQuarter_) * base_ / s.tempo;
}

TempoFold::Others TempoFold::others() const {
    Others o;
    std::vector<std::uint32_t> seen;
    for (const Span& s : spans_) {
        // A tempo that returns counts once; fewer microseconds mean a faster one.
        if (s.tempo == base_ || std::find(seen.begin(), seen.end(), s.tempo) != seen.end()) continue;
        seen.push_back(s.tempo);
        o.fastest = o.count == 0 ? s.tempo : std::min(o.fastest, s.tempo);
        o.slowest = std::max(o.slowest, s.tempo);
        ++o.count;
    }
    return o;
}

}  // namespace imports::midi

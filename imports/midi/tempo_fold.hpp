#pragma once
// A MIDI file's tempo changes folded into the tune's lengths. A tune has
// one tick, so a quarter note at another tempo than the one it keeps is
// written longer or shorter: beside 120 a minute, a quarter note at 80 is a
// length of 3/2. Here a length of 1 is a quarter note at the kept tempo.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "music/fraction.hpp"

namespace imports::midi {

using music::Fraction;

class TempoFold {
public:
    // `tempos`: (tick, microseconds a quarter note) in order, none 0; the
    // file plays 500000 (120 a minute) before the first. `base`: the tempo
    // kept, microseconds a quarter note.
    TempoFold(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& tempos, std::int64_t ticksPerQuarter,
              std::uint32_t base);

    // Lengths from the start to `tick`: exact where the sums stay within
    // 64-bit terms, else none.
    std::optional<Fraction> Exact(std::uint64_t tick) const;
    // The same, as near as a long double holds it.
    long double Lengths(std::uint64_t tick) const;
    // The file's time at `tick`, which may lie between two.
    long double Seconds(long double tick) const;
    // The file's tick at `lengths` from the start, not rounded: the inverse
    // of Lengths.
    long double TickAt(long double lengths) const;
    // Whether one tempo holds throughout, the kept one: lengths are then
    // the file's quarter notes.
    bool single() const { return single_; }
    std::uint32_t base() const { return base_; }
    // The tempos other than the kept one, in microseconds a quarter note:
    // how many, the fastest and the slowest.
    struct Others {
        std::size_t count = 0;
        std::uint32_t fastest = 0, slowest = 0;
    };
    Others others() const;

private:
    struct Span {
        std::uint64_t tick;  // where it starts
        std::uint32_t tempo;
        long double lengths;  // Lengths(tick)
        std::optional<Fraction> exact;
    };
    const Span& SpanAt(std::uint64_t tick) const;
    std::optional<Fraction> Within(const Span& s, std::uint64_t ticks) const;

    std::vector<Span> spans_;
    std::int64_t ticksPerQuarter_;
    std::uint32_t base_;
    bool single_ = true;
};

}  // namespace imports::midi

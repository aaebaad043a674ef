#pragma once
// Exact times of imported notes: music::Fraction, and a sum that says when
// its terms would grow too large.
#include <cstdint>
#include <optional>

#include "music/fraction.hpp"

namespace imports {

using music::Fraction;
using music::Smooth;

// a + b, or none where the terms would pass 2^62 (times summed over many
// tempos whose denominators share no factor).
inline std::optional<Fraction> CheckedAdd(Fraction a, Fraction b) {
    using Wide = __int128;
    Wide n = Wide{a.num} * b.den + Wide{b.num} * a.den;
    Wide d = Wide{a.den} * b.den;
    Wide x = n < 0 ? -n : n, y = d;
    while (y != 0) {
        const Wide r = x % y;
        x = y;
        y = r;
    }
    if (x > 1) {
        n /= x;
        d /= x;
    }
    constexpr Wide Limit = Wide{1} << 62;
    if (n >= Limit || -n >= Limit || d >= Limit) return std::nullopt;
    return Fraction(static_cast<std::int64_t>(n), static_cast<std::int64_t>(d));
}

}  // namespace imports

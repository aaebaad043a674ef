#pragma once
// Exact note and chord lengths: a 16-bit signed numerator over a 16-bit
// unsigned denominator, kept in lowest terms.
//
// Zero..Reduce are 16-bit arithmetic, bit for bit, wrapping included: the
// values the engines' score format was made for. The Try* forms compute the same values exactly in wide
// arithmetic and refuse a result whose terms leave the safe range; for every
// in-range input they agree with the 16-bit forms. The library builds scores
// with the Try* forms so that no overflow can corrupt a score.
#include <cstdint>
#include <climits>
#include <optional>
#include <utility>

namespace music {

struct Rational {
    std::int16_t num;
    std::uint16_t den;
    friend constexpr bool operator==(Rational, Rational) = default;  // field by field
};

Rational Zero();
Rational One();
Rational Sub(Rational a, Rational b);
Rational Mul(Rational a, Rational b);
Rational Div(Rational a, Rational b);
Rational Reciprocal(Rational a);
std::int16_t Compare(Rational a, Rational b);
std::uint16_t Gcd(std::uint16_t x, std::uint16_t y);
void Reduce(Rational& r);

// Largest magnitude of a term the checked forms accept: the bound within
// which the 16-bit forms are exact.
inline constexpr int MaxTerm = 32767;

namespace detail {

// Binary gcd: no division, which matters in the library's inner loops.
inline std::uint64_t Gcd64(std::uint64_t x, std::uint64_t y) {
    if (x == 0) return y;
    if (y == 0) return x;
    const int shift = __builtin_ctzll(x | y);
    x >>= __builtin_ctzll(x);
    do {
        y >>= __builtin_ctzll(y);
        const std::uint64_t lo = x < y ? x : y;  // branch-free: the order is unpredictable
        y = (x < y ? y : x) - lo;
        x = lo;
    } while (y != 0);
    return x << shift;
}

inline std::optional<Rational> Fit(std::int64_t num, std::int64_t den) {
    if (den == 0) return std::nullopt;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    const bool negative = num < 0;
    std::uint64_t mag = static_cast<std::uint64_t>(negative ? -num : num);
    std::uint64_t d = static_cast<std::uint64_t>(den);
    const std::uint64_t g = d == 1 ? 1 : Gcd64(mag, d);
    if (g > 1) {
        // 32-bit division where it suffices: several times faster than 64-bit.
        if ((mag | d) <= UINT32_MAX) {
            mag = static_cast<std::uint32_t>(mag) / static_cast<std::uint32_t>(g);
            d = static_cast<std::uint32_t>(d) / static_cast<std::uint32_t>(g);
        } else {
            mag /= g;
            d /= g;
        }
    }
    if (mag > MaxTerm || d > MaxTerm) return std::nullopt;
    const auto n = static_cast<std::int16_t>(mag);
    return Rational{static_cast<std::int16_t>(negative ? -n : n), static_cast<std::uint16_t>(d)};
}

}  // namespace detail

// Exact results in lowest terms, or nothing when the result's numerator
// leaves -MaxTerm..MaxTerm, its denominator leaves 1..MaxTerm, or an operand
// has a zero denominator (or, for TryDiv, the divisor is zero). Inline: they
// sit in the library's inner loops.
inline std::optional<Rational> TrySub(Rational a, Rational b) {
    if (a.den == 0 || b.den == 0) return std::nullopt;
    return detail::Fit(std::int64_t{a.num} * b.den - std::int64_t{b.num} * a.den, std::int64_t{a.den} * b.den);
}

inline std::optional<Rational> TryMul(Rational a, Rational b) {
    if (a.den == 0 || b.den == 0) return std::nullopt;
    return detail::Fit(std::int64_t{a.num} * b.num, std::int64_t{a.den} * b.den);
}

inline std::optional<Rational> TryDiv(Rational a, Rational b) {
    if (a.den == 0 || b.den == 0 || b.num == 0) return std::nullopt;
    return detail::Fit(std::int64_t{a.num} * b.den, std::int64_t{a.den} * b.num);
}

// Exact sign of a - b for operands with nonzero denominators.
inline int ExactCompare(Rational a, Rational b) {
    const std::int64_t t = std::int64_t{a.num} * b.den - std::int64_t{a.den} * b.num;
    return t > 0 ? 1 : (t < 0 ? -1 : 0);
}

}  // namespace music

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

// An exact length or time in base ticks beyond the 16-bit terms of a
// Rational: the sums and products that tools form over a whole score. Kept
// in lowest terms with den >= 1, so equal values have equal fields. The Try*
// forms refuse a result whose terms leave 64 bits.
struct WideRational {
    std::int64_t num = 0;
    std::int64_t den = 1;
    friend constexpr bool operator==(WideRational, WideRational) = default;
};

// The same terms, widened; a Rational in lowest terms stays so.
constexpr WideRational Widen(Rational r) { return {r.num, r.den}; }

namespace detail {

inline std::uint64_t Magnitude(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// num/den for den > 0, brought to lowest terms.
inline WideRational Lowest(std::int64_t num, std::int64_t den) {
    const auto g = static_cast<std::int64_t>(Gcd64(Magnitude(num), static_cast<std::uint64_t>(den)));
    return g > 1 ? WideRational{num / g, den / g} : WideRational{num, den};
}

}  // namespace detail

inline std::optional<WideRational> TryAdd(WideRational a, WideRational b) {
    if (a.den <= 0 || b.den <= 0) return std::nullopt;
    if (a.den == b.den) {  // the common case: no product of denominators
        std::int64_t n;
        if (__builtin_add_overflow(a.num, b.num, &n)) return std::nullopt;
        return detail::Lowest(n, a.den);
    }
    const auto g = static_cast<std::int64_t>(detail::Gcd64(static_cast<std::uint64_t>(a.den),
                                                          static_cast<std::uint64_t>(b.den)));
    std::int64_t x, y, n, d;
    if (__builtin_mul_overflow(a.num, b.den / g, &x) || __builtin_mul_overflow(b.num, a.den / g, &y) ||
        __builtin_add_overflow(x, y, &n) || __builtin_mul_overflow(a.den / g, b.den, &d))
        return std::nullopt;
    return detail::Lowest(n, d);
}

inline std::optional<WideRational> TrySub(WideRational a, WideRational b) {
    if (b.num == INT64_MIN) return std::nullopt;
    return TryAdd(a, WideRational{-b.num, b.den});
}

// a times a score's factor: cross-cancelled first, so that operands in
// lowest terms give a result in lowest terms.
inline std::optional<WideRational> TryMul(WideRational a, Rational b) {
    if (a.den <= 0 || b.den == 0) return std::nullopt;
    const std::uint64_t g1 = detail::Gcd64(detail::Magnitude(a.num), b.den);
    const std::uint64_t g2 = detail::Gcd64(detail::Magnitude(b.num), static_cast<std::uint64_t>(a.den));
    const std::int64_t an = g1 > 1 ? a.num / static_cast<std::int64_t>(g1) : a.num;
    const std::int64_t bd = g1 > 1 ? std::int64_t{b.den} / static_cast<std::int64_t>(g1) : b.den;
    const std::int64_t ad = g2 > 1 ? a.den / static_cast<std::int64_t>(g2) : a.den;
    const std::int64_t bn = g2 > 1 ? std::int64_t{b.num} / static_cast<std::int64_t>(g2) : b.num;
    std::int64_t n, d;
    if (__builtin_mul_overflow(an, bn, &n) || __builtin_mul_overflow(ad, bd, &d)) return std::nullopt;
    if (n == 0) return WideRational{0, 1};
    return WideRational{n, d};
}

// Exact sign of a - b for denominators >= 1; no overflow at any size.
inline int ExactCompare(WideRational a, WideRational b) {
    const __int128 t = static_cast<__int128>(a.num) * b.den - static_cast<__int128>(b.num) * a.den;
    return t > 0 ? 1 : (t < 0 ? -1 : 0);
}

}  // namespace music

#pragma once
// Exact times of imported notes: a fraction of 64-bit terms in lowest terms,
// positive denominator. The readers keep their terms small (lengths of at
// most a few whole notes over denominators the writer's grid allows), so the
// products here stay far from overflow.
#include <cstdint>
#include <numeric>
#include <optional>

namespace imports {

struct Fraction {
    std::int64_t num = 0;
    std::int64_t den = 1;

    constexpr Fraction() = default;
    constexpr Fraction(std::int64_t n, std::int64_t d = 1) : num(n), den(d) {  // NOLINT: a whole number is a fraction
        if (den < 0) {
            num = -num;
            den = -den;
        }
        const std::int64_t g = std::gcd(num, den);
        if (g > 1) {
            num /= g;
            den /= g;
        }
    }
    friend constexpr Fraction operator+(Fraction a, Fraction b) {
        const std::int64_t g = std::gcd(a.den, b.den);
        return {a.num * (b.den / g) + b.num * (a.den / g), a.den / g * b.den};
    }
    friend constexpr Fraction operator-(Fraction a, Fraction b) { return a + Fraction(-b.num, b.den); }
    friend constexpr Fraction operator*(Fraction a, Fraction b) {
        const std::int64_t g1 = std::gcd(a.num, b.den), g2 = std::gcd(b.num, a.den);
        const std::int64_t d1 = g1 == 0 ? 1 : g1, d2 = g2 == 0 ? 1 : g2;
        return {(a.num / d1) * (b.num / d2), (a.den / d2) * (b.den / d1)};
    }
    friend constexpr Fraction operator/(Fraction a, Fraction b) { return a * Fraction(b.den, b.num); }
    friend constexpr bool operator==(Fraction a, Fraction b) { return a.num == b.num && a.den == b.den; }
    friend constexpr auto operator<=>(Fraction a, Fraction b) { return a.num * b.den <=> b.num * a.den; }
    // Nearest whole number, halves away from zero.
    constexpr std::int64_t Round() const {
        const std::int64_t twice = 2 * (num < 0 ? -num : num) + den;
        const std::int64_t r = twice / (2 * den);
        return num < 0 ? -r : r;
    }
    constexpr double ToDouble() const { return static_cast<double>(num) / static_cast<double>(den); }
};

// No prime factor above 7: a ratio the notation's marks (*2 to *9, /2 to
// /9, 3) can write.
constexpr bool Smooth(std::int64_t n) {
    if (n <= 0) return false;
    for (const std::int64_t p : {2, 3, 5, 7})
        while (n % p == 0) n /= p;
    return n == 1;
}

}  // namespace imports

namespace imports {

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

#pragma once
// Exact times of notes outside the score's 16-bit Rational: a fraction of
// 64-bit terms in lowest terms, positive denominator, for MIDI export and
// import and the text imports. Sums and products cancel common factors
// first, so the terms stay as small as the result allows; the times these
// hold stay far from overflow.
#include <cstdint>
#include <numeric>

namespace music {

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
    constexpr std::int64_t Floor() const { return num >= 0 ? num / den : -((-num + den - 1) / den); }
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

}  // namespace music

#pragma once
// Exact times for MIDI export and import: a fraction of 64-bit terms in
// lowest terms, positive denominator. Score times and MIDI ticks stay far
// below the range where the products here could overflow.
#include <cstdint>
#include <numeric>

namespace exports::midi {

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
    friend constexpr Fraction operator+(Fraction a, Fraction b) { return {a.num * b.den + b.num * a.den, a.den * b.den}; }
    friend constexpr Fraction operator-(Fraction a, Fraction b) { return {a.num * b.den - b.num * a.den, a.den * b.den}; }
    friend constexpr Fraction operator*(Fraction a, Fraction b) { return {a.num * b.num, a.den * b.den}; }
    friend constexpr Fraction operator/(Fraction a, Fraction b) { return {a.num * b.den, a.den * b.num}; }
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

}  // namespace exports::midi

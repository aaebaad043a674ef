#pragma once
// Exact note and chord lengths: a 16-bit signed numerator over a 16-bit
// unsigned denominator, kept in lowest terms.
//
// Zero..Reduce follow the original 16-bit arithmetic bit for bit, wrapping
// included. The Try* forms compute the same values exactly in wide
// arithmetic and refuse a result whose terms leave the safe range; for every
// in-range input they agree with the 16-bit forms. The library builds scores
// with the Try* forms so that no overflow can corrupt a score.
#include <cstdint>
#include <optional>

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

// Exact results in lowest terms, or nothing when the result's numerator
// leaves -MaxTerm..MaxTerm, its denominator leaves 1..MaxTerm, or an operand
// has a zero denominator (or, for TryDiv, the divisor is zero).
std::optional<Rational> TrySub(Rational a, Rational b);
std::optional<Rational> TryMul(Rational a, Rational b);
std::optional<Rational> TryDiv(Rational a, Rational b);
// Exact sign of a - b for operands with nonzero denominators.
int ExactCompare(Rational a, Rational b);

}  // namespace music

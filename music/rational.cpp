#include "music/rational.hpp"

#include <utility>

namespace music {
namespace {

// The 16-bit forms keep the low 16 bits of every product and difference. Unsigned 32-bit wrapping gives those bits without the
// undefined behaviour of signed overflow.
std::uint32_t W(int v) { return static_cast<std::uint32_t>(v); }
std::int16_t S16(std::uint32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }
std::uint16_t U16(std::uint32_t v) { return static_cast<std::uint16_t>(v); }

Rational Make(std::uint32_t num, std::uint32_t den) { return {S16(num), U16(den)}; }

}  // namespace

Rational Zero() { return {0, 1}; }
Rational One() { return {1, 1}; }

std::uint16_t Gcd(std::uint16_t x, std::uint16_t y) {
    if (x < y) std::swap(x, y);
    while (y != 0) {
        std::uint16_t r = static_cast<std::uint16_t>(x % y);
        x = y;
        y = r;
    }
    return x;
}

void Reduce(Rational& r) {
    std::uint16_t magnitude = static_cast<std::uint16_t>(r.num < 0 ? -r.num : r.num);
    std::uint16_t g = Gcd(magnitude, r.den);
    // Gcd(0, 0) is 0: a 0/0 has no lowest terms and is left as it is rather
    // than divided by zero.
    if (g == 0) return;
    r.num = S16(W(r.num / S16(g)));
    r.den = U16(W(r.den / g));
}

Rational Sub(Rational a, Rational b) {
    Rational r = Make(W(a.num) * b.den - W(b.num) * a.den, W(a.den) * b.den);
    Reduce(r);
    return r;
}

Rational Mul(Rational a, Rational b) {
    Rational x{a.num, b.den};
    Reduce(x);
    Rational y{b.num, a.den};
    Reduce(y);
    return Make(W(x.num) * W(y.num), W(x.den) * y.den);
}

Rational Reciprocal(Rational a) {
    if (a.num < 0) return Make(0u - a.den, 0u - W(a.num));
    return Make(a.den, W(a.num));
}

Rational Div(Rational a, Rational b) { return Mul(a, Reciprocal(b)); }

std::int16_t Compare(Rational a, Rational b) {
    std::int16_t t = S16(W(a.num) * b.den - W(a.den) * W(b.num));
    return static_cast<std::int16_t>(t > 0 ? 1 : (t < 0 ? -1 : 0));
}

}  // namespace music

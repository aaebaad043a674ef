/*
 * Checks fraction arithmetic in two forms: the plain 16-bit functions, which wrap on overflow, and
 * the checked Try functions, which return an empty result instead. Fixed cases pin down signs,
 * zeros, reduction and the limits of the range. A randomized test then ties the two forms together
 * on terms small enough that neither overflows.
 */
#include <gtest/gtest.h>

#include <random>

#include "music/rational.hpp"

namespace music {
namespace {

// Stores the terms as given, without reducing, so tests can build 2/4, 1/0 or 0/0.
Rational R(int n, int d) { return {static_cast<std::int16_t>(n), static_cast<std::uint16_t>(d)}; }

struct BinaryCase {
    const char* op;
    Rational a, b, expected;
};

TEST(Rational, ArithmeticInLowestTerms) {
    const BinaryCase cases[] = {
        {"sub", R(1, 2), R(1, 3), R(1, 6)},
        {"sub", R(1, 3), R(1, 2), R(-1, 6)},
        {"sub", R(3, 4), R(3, 4), R(0, 1)},
        {"mul", R(2, 3), R(3, 4), R(1, 2)},
        {"mul", R(0, 1), R(5, 7), R(0, 1)},
        {"div", R(1, 2), R(3, 2), R(1, 3)},
        {"div", R(2, 1), R(1, 3), R(6, 1)},
    };
    for (const auto& c : cases) {
        // As a std::string, op is compared by its text; comparing the bare pointers with == would
        // compare addresses.
        const std::string op = c.op;
        Rational got = op == "sub" ? Sub(c.a, c.b) : op == "mul" ? Mul(c.a, c.b) : Div(c.a, c.b);
        EXPECT_EQ(got, c.expected) << op << " " << c.a.num << "/" << c.a.den << ", " << c.b.num << "/" << c.b.den;
    }
}

TEST(Rational, ReciprocalMovesTheSign) {
    EXPECT_EQ(Reciprocal(R(-2, 3)), R(-3, 2));
    EXPECT_EQ(Reciprocal(R(0, 1)), R(1, 0));
}

TEST(Rational, CompareByValueNotFields) {
    EXPECT_EQ(Compare(R(1, 3), R(1, 2)), -1);
    EXPECT_EQ(Compare(R(3, 2), R(1, 1)), 1);
    EXPECT_EQ(Compare(R(2, 4), R(1, 2)), 0);
}

TEST(Rational, GcdAndReduce) {
    EXPECT_EQ(Gcd(12, 18), 6);
    EXPECT_EQ(Gcd(0, 5), 5);
    EXPECT_EQ(Gcd(7, 0), 7);
    EXPECT_EQ(Gcd(0, 0), 0);
    const std::pair<Rational, Rational> cases[] = {
        {R(-4, 6), R(-2, 3)}, {R(0, 7), R(0, 1)}, {R(5, 0), R(1, 0)},
        {R(0, 0), R(0, 0)},  // no lowest terms: left alone instead of dividing by zero
    };
    // Binding by value copies each pair, so Reduce can change in although the table is const.
    for (auto [in, out] : cases) {
        Reduce(in);
        EXPECT_EQ(in, out);
    }
}

TEST(Rational, SixteenBitFormsWrapLikeTheOriginal) {
    // 300/1 - (-300/1) over 1: 600 fits; 200*200 = 40000 keeps its low 16 bits.
    EXPECT_EQ(Mul(R(200, 1), R(200, 1)), R(40000 - 65536, 1));
}

// The checked range is narrower than the fields: -32767 - 1 gives -32768, and 1/200 divided by 200
// gives 1/40000. Both would fit their 16-bit fields and both are refused.
TEST(Rational, CheckedFormsRefuseWhatLeavesTheRange) {
    EXPECT_FALSE(TryMul(R(200, 1), R(200, 1)));
    EXPECT_FALSE(TryDiv(R(1, 200), R(200, 1)));
    EXPECT_FALSE(TryDiv(R(1, 2), R(0, 1)));
    EXPECT_FALSE(TrySub(R(-32767, 1), R(1, 1)));
    EXPECT_FALSE(TryMul(R(1, 0), R(1, 1)));
    // Intermediate products beyond 16 bits do not matter when the result fits.
    EXPECT_EQ(TryMul(R(300, 301), R(301, 300)), R(1, 1));
    // The cross products are 40000 and 39999, so the order hangs on a difference of 1 beyond the
    // signed 16-bit range.
    EXPECT_EQ(ExactCompare(R(200, 201), R(199, 200)), 1);
}

TEST(Rational, CheckedFormsAgreeWithSixteenBitFormsInRange) {
    // Small terms keep every product of the 16-bit forms inside the range.
    std::mt19937 rng(7);
    // The largest intermediate value is in the subtraction, 2 * 99 * 99 = 19602, below 32767. That
    // is why the checked results can be dereferenced without a test.
    std::uniform_int_distribution<int> num(-99, 99), den(1, 99);
    for (int i = 0; i < 20000; ++i) {
        Rational a = R(num(rng), den(rng)), b = R(num(rng), den(rng));
        Reduce(a);
        Reduce(b);
        ASSERT_EQ(*TrySub(a, b), Sub(a, b));
        ASSERT_EQ(*TryMul(a, b), Mul(a, b));
        // TryDiv gives an empty result for a zero divisor, which must not be dereferenced.
        if (b.num != 0) {
            ASSERT_EQ(*TryDiv(a, b), Div(a, b));
        }
        ASSERT_EQ(ExactCompare(a, b), Compare(a, b));
    }
}

}  // namespace
}  // namespace music

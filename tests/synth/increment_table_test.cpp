// The increment tables against their closed form, and WaveSynth's start-up
// computation against the table it must give.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "synth/increment_tables.hpp"

namespace {

// Largest integer strictly below base * 2^((n - 1) / 12), entry 1 = base.
synth::IncrementTableType ClosedForm(int base) {
    synth::IncrementTableType t{};
    t[1] = static_cast<std::uint16_t>(base);
    for (int n = 2; n < 64; ++n) {
        const double exact = base * std::exp2((n - 1) / 12.0);
        const double whole = std::floor(exact);
        // Octaves of entry 1 are whole numbers: strictly below means one less.
        const bool octave = (n - 1) % 12 == 0;
        t[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(octave ? whole - 1 : whole);
    }
    return t;
}

TEST(IncrementTables, MatchTheirClosedForm) {
    EXPECT_EQ(synth::PulseIncrements, ClosedForm(40));
    EXPECT_EQ(synth::WaveIncrements, ClosedForm(60));
}

TEST(IncrementTables, WaveStartUpComputationGivesTheTableExactly) {
    if (!synth::HasExtendedPrecision()) GTEST_SKIP() << "no x86 extended precision: the stored table is used";
    const synth::IncrementTableType computed = synth::ComputeWaveIncrements();
    EXPECT_EQ(computed, synth::WaveIncrements);
    EXPECT_EQ(computed[1], 60);
    EXPECT_EQ(computed[13], 119);  // not 120: rounding toward zero
    EXPECT_EQ(computed[61], 1919);
}

TEST(IncrementTables, ComputationLeavesTheRoundingModeAsItWas) {
    // A mode other than the default and other than the one the computation
    // uses, so that neither a reset to the default nor a forgotten restore
    // passes.
    const int before = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    synth::ComputeWaveIncrements();
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(before);
}

}  // namespace

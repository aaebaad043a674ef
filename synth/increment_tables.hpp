#pragma once
// Phase increments per sample for pitches 0..63. Entry 1 is the base (40 or
// 60); every entry n >= 2 is the largest integer strictly below
// base * 2^((n - 1) / 12), so the octaves of entry 1 come out one below the
// power of two.
#include <array>
#include <cstdint>

namespace synth {

using IncrementTableType = std::array<std::uint16_t, 64>;

// Pitch bytes above 63 never come from the library, yet an engine must stay
// inside its table for any byte. Masking to the low six bits keeps the read
// in bounds with no branch and treats every byte alike; which note a wrong
// byte plays does not matter.
inline constexpr std::uint8_t PitchMask = 0x3F;

inline constexpr IncrementTableType PulseIncrements = {
    0,   40,   42,   44,   47,   50,   53,   56,   59,   63,   67,   71,   75,   79,   84,   89,
    95,  100,  106,  113,  119,  126,  134,  142,  151,  159,  169,  179,  190,  201,  213,  226,
    239, 253,  269,  285,  302,  319,  339,  359,  380,  403,  427,  452,  479,  507,  538,  570,
    604, 639,  678,  718,  761,  806,  854,  905,  958,  1015, 1076, 1140, 1208, 1279, 1356, 1436,
};

// What WaveSynth's start-up computation yields; used as it stands where the
// extended floating-point format is missing.
inline constexpr IncrementTableType WaveIncrements = {
    0,    60,   63,   67,   71,   75,   80,   84,   89,   95,   100,  106,  113,  119,  127,  134,
    142,  151,  160,  169,  179,  190,  201,  213,  226,  239,  254,  269,  285,  302,  320,  339,
    359,  380,  403,  427,  453,  479,  508,  538,  570,  604,  640,  678,  719,  761,  807,  855,
    906,  959,  1017, 1077, 1141, 1209, 1281, 1357, 1438, 1523, 1614, 1710, 1812, 1919, 2034, 2155,
};

// WaveSynth's table as its start-up computes it: 60 times successive powers
// of the twelfth root of two in x86 extended precision, every operation
// rounded toward zero. Returns WaveIncrements where long double is not that
// format.
IncrementTableType ComputeWaveIncrements();
// Whether ComputeWaveIncrements really computes (rather than copies).
bool HasExtendedPrecision();

}  // namespace synth

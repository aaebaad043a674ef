#pragma once
// Everything in which the two engines differ, fixed at compile time, and how
// fast each one runs on the virtual PC.
#include <cstdint>

namespace synth {

enum class EngineKind : std::uint8_t { Wave, Pulse };

// The tick length both engines start up with, which holds until a score's
// TickEvent sets its own.
inline constexpr std::uint16_t StartTickLength = 100;

// Timing. The virtual PC gives every port write the same slot of time, so an
// engine's sample rate is its write rate divided by its writes per sample.
// The two sample rates stand for the running speed of each engine's loop (on
// a PC, pitch and tempo follow the CPU's speed; these are the rates at which
// the tunes sound as written). They are in the ratio 2:3 of the tables' base
// increments (60 and 40), so one pitch sounds the same in both
// engines (pitch 58, A of octave 4: 1614 * 72000 / 65536 = 1076 * 108000 /
// 65536, about 1773 Hz), and they give the tunes their natural tempo: solo
// 110.7 s, duet 74.7 s, trio 84.7 s.

struct WaveTraits {
    static constexpr EngineKind Kind = EngineKind::Wave;
    static constexpr std::uint32_t SamplesPerSecond = 72'000;
    static constexpr unsigned WritesPerSample = 8;
    // 111 passes of tickLength + 1 samples. 32 bits: a tickLength of 65535
    // gives 65536 samples a pass, and the count must not wrap.
    static constexpr unsigned PassesPerChord = 111;
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t tickLength) {
        return PassesPerChord * (std::uint32_t{tickLength} + 1);
    }
    // No event starts at or beyond the size argument.
    static constexpr bool HonoursSize = true;
    // A first byte 0x40..0xFC is skipped on its own (else play ends there).
    static constexpr bool SkipsStrayByte = true;
    // The end of play writes port 0x61 once with bits 0 and 1 cleared.
    static constexpr bool ClearsPortAtEnd = true;
    // A ScaleEvent keeps only the low 16 bits of tickLength * a.
    static constexpr bool WrapsScaleProduct = true;
};

struct PulseTraits {
    static constexpr EngineKind Kind = EngineKind::Pulse;
    static constexpr std::uint32_t SamplesPerSecond = 108'000;
    static constexpr unsigned WritesPerSample = 4;
    // tickLength passes of 150 samples; a tickLength of 0 counts as 65536.
    static constexpr unsigned SamplesPerPass = 150;
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t tickLength) {
        return SamplesPerPass * (tickLength == 0 ? 65536u : tickLength);
    }
    static constexpr bool HonoursSize = false;
    static constexpr bool SkipsStrayByte = false;
    static constexpr bool ClearsPortAtEnd = false;
    static constexpr bool WrapsScaleProduct = false;
};

}  // namespace synth

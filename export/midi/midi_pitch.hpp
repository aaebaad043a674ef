#pragma once
// How the speaker's pitches sound, in MIDI note numbers. An engine plays a
// pitch at increment x samples per second / 65536 Hz, which lies about two
// octaves and an eighth of a tone above the concert pitch of the note's
// name: pitch 58 (A of octave 4) sounds at about 1773 Hz.
#include <cmath>
#include <cstdint>

#include "synth/engines.hpp"
#include "synth/increment_tables.hpp"

namespace exports::midi {

// Notation pitches the engines play: C of octave 0 to D of octave 5.
inline constexpr int LowestPitch = 1;
inline constexpr int HighestPitch = 63;
// The MIDI note of a notation pitch read by its name (A of octave 4, pitch
// 58, is MIDI 69).
inline constexpr int ConcertOffset = 11;

inline double FrequencyOf(synth::EngineKind kind, std::uint8_t pitch, double speed) {
    const synth::IncrementTableType& table =
        kind == synth::EngineKind::Wave ? synth::WaveIncrements : synth::PulseIncrements;
    return table[pitch & synth::PitchMask] * synth::SamplesPerSecond(kind, speed) / 65536.0;
}

// The fractional MIDI note at which `pitch` sounds.
inline double SoundingNote(synth::EngineKind kind, std::uint8_t pitch, double speed) {
    return 69.0 + 12.0 * std::log2(FrequencyOf(kind, pitch, speed) / 440.0);
}

// The notation pitch whose equal-tempered place is nearest a sounding MIDI
// note: pitch 1 (the table's base, sounded exactly) fixes the scale, and
// each pitch above it is a semitone higher. Every table entry lies less
// than half a semitone below its place, so this inverts SoundingNote.
inline int PitchForSound(synth::EngineKind kind, double midiNote, double speed) {
    return static_cast<int>(std::lround(midiNote - SoundingNote(kind, 1, speed))) + LowestPitch;
}

}  // namespace exports::midi

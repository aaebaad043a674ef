#pragma once
// The shared event format: three bytes per event, read by the engines.
#include <array>
#include <cstdint>
#include <string>

#include "music/rational.hpp"

namespace music {

inline constexpr std::uint16_t MaxEvents = 20001;  // EndEvent included
inline constexpr std::uint8_t MaxVoices = 3;
inline constexpr std::uint16_t ScoreBytes = MaxEvents * 3;  // what Play hands over

// Byte 0 of an event names its kind; any other value is a ChordEvent whose
// byte 0 is voice 1's pitch.
enum EventKind : std::uint8_t {
    ScaleEvent = 0xFD,  // tick length := tick length * byte1 / byte2
    TickEvent = 0xFE,   // tick length := byte1 + 256 * byte2
    EndEvent = 0xFF,
};

// The longest tick length: the TickEvent holds it in two bytes, as the
// engines hold it in their 16-bit tick register.
inline constexpr std::uint16_t MaxTickLength = 65535;

struct ScoreEvent {
    std::uint8_t byte[3];
    friend constexpr bool operator==(const ScoreEvent&, const ScoreEvent&) = default;
};
static_assert(sizeof(ScoreEvent) == 3);

struct Score {
    std::array<ScoreEvent, MaxEvents> events;
    std::uint16_t count;  // index of the EndEvent
};

struct VoiceState {
    std::uint16_t position;      // first event at or after the voice's current time
    Rational duration;           // current note length
    Rational chordLength;        // product of the ScaleEvent factors below position
    std::uint8_t octave;         // 0..8
    std::uint8_t lastPitchClass; // 0: no sounding note yet
};

inline bool IsScale(const ScoreEvent& e) { return e.byte[0] == ScaleEvent; }
// A ChordEvent as the library writes it: neither a ScaleEvent, the TickEvent
// nor the EndEvent.
inline bool IsChord(const ScoreEvent& e) { return e.byte[0] < ScaleEvent; }
inline Rational FactorOf(const ScoreEvent& e) {
    return {static_cast<std::int16_t>(e.byte[1]), e.byte[2]};
}

// Bit v - 1 is set for each voice v that sounds in some chord.
unsigned SoundingVoices(const Score& score);
// Voice v (1 to 3) rests in every chord; nothing else changes.
void SilenceVoice(Score& score, std::uint8_t voice);

// A pitch as the notation names it: "C4", "F#3" (pitch 1 is C of octave 0);
// "-" for a rest.
std::string PitchName(std::uint8_t pitch);

}  // namespace music

#pragma once
// How long each chord of a built score really plays on an engine, beside
// the length its notation wrote: the engines' tick arithmetic is 16-bit, so
// a tick length can truncate to 0 (which PulseSynth plays as 65536) or wrap.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/rational.hpp"
#include "music/score.hpp"
#include "synth/traits.hpp"

namespace tunefile {

struct PlayedChord {
    music::WideRational start;    // as written: base ticks from the score's start
    music::WideRational written;  // as written, in ticks: the tick length times the chord's length
    std::uint16_t tickLength;     // the tick length the engine plays it with
    std::uint32_t samples;        // how many samples it plays
    bool wrapped;                 // a ScaleEvent just before it left 16 bits
    bool zeroTooLong;             // its tick length is 0, which this engine plays longer than 1
};

struct PlayedScore {
    std::vector<PlayedChord> chords;  // in order: index by chord ordinal
    std::uint64_t totalSamples = 0;
    std::uint32_t samplesPerSecond = 0;
    std::uint32_t zeroPlaysAs = 0;  // a tick length of 0 lasts as long as this many of 1
    bool exact = true;  // false when a written time leaves 64-bit terms: then no chords
};

// The score as the engine of `kind` plays it from the start of a play, its
// own tick length being 100 until the score's TickEvent; with `tickLength`,
// as it plays once that is set as the starting tick length in place of the
// score's own (a TickEvent then holds it, as Music::SetTickLength sets it).
PlayedScore PlayLengths(const music::Score& score, synth::EngineKind kind,
                        std::optional<std::uint16_t> tickLength = std::nullopt);

// A note or rest as the library placed it, in its voice's order.
struct PlacedItem {
    music::Rational length;  // as written, in base ticks
    bool rest;
};
using VoicesPlaced = std::array<std::vector<PlacedItem>, music::MaxVoices>;

// What to say at one placed note or rest (voice 1..3, its ordinal).
struct LengthWarning {
    std::uint8_t voice;
    std::size_t ordinal;
    std::string message;
};

// Warnings, chord by chord, of the notes and rests that the engine of
// `kind` plays far from their written length: a tick length truncated to 0
// where that plays longer than 1, or wrapped past 16 bits; and, at the note
// sounding at the hour, of a tune that lasts more than an hour. `placed`
// holds every note and rest placed into `score`, in the order placed;
// `tickLength` is PlayLengths'.
std::vector<LengthWarning> WarnOfPlayedLengths(const music::Score& score, synth::EngineKind kind,
                                               const VoicesPlaced& placed,
                                               std::optional<std::uint16_t> tickLength = std::nullopt);

}  // namespace tunefile

#pragma once
// MIDI import: a Standard MIDI File as a tune file of up to three voices.
//
// Parts are (track, channel) pairs, and voices take them whole: the melody
// to voice 1, the bass to the lowest voice used, the most independent other
// part between (part_roles.hpp); a part of chords gives its highest note at
// each onset (the bass its lowest), and one such part alone is shared out
// at each onset: the highest to voice 1, the lowest to voice 3, the highest
// of the others to voice 2. Tracks this project wrote, named "voice N", go
// back to voice N. Channel 10 (drums) is left out unless chosen. Times are rounded to a grid of 1/N quarter note; a quarter
// note is a score length of 1, and the tick length keeps the file's tempo.
// A part outside the speaker's range moves by whole octaves, a note alone
// only where it still lies outside (or as --octave moves it); black keys
// are flats where the key signature has flats, or the key guessed from the
// notes where the file sets none.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

using exports::midi::File;
using exports::midi::FormatError;

// One voice's source as --voices names it: a track (1-based, as counted in
// the file) or a channel (1..16).
struct PartChoice {
    enum Kind : std::uint8_t { Track, Channel } kind;
    std::uint32_t number;
};

// "2,3" or "c1,c2,t4": up to three items. Throws std::invalid_argument with
// a one-line message.
std::vector<PartChoice> ParsePartChoices(const std::string& text);
// "1/4", "4" (both a sixteenth) or "auto". Throws std::invalid_argument
// unless N is 1 to 960 with no prime factor above 7 (what the notation's
// `*N`, `/N` and `3` can reach).
std::optional<std::uint32_t> ParseGrid(const std::string& text);

// Each voice's move by whole octaves, as --octave chooses it; none: the
// import's own choice (a part leaving the speaker's range moves).
using OctaveMoves = std::array<std::optional<int>, 3>;
inline constexpr int MaxOctaveMove = 4;
// "1:-1,3:+1" into `moves` (--octave may be given more than once). Throws
// std::invalid_argument with a one-line message: not VOICE:N, a voice not
// 1 to 3, a move past MaxOctaveMove, a voice moved twice otherwise.
void ParseOctaveMoves(const std::string& text, OctaveMoves& moves);

struct ImportSettings {
    std::string sourceName;  // for the comments and diagnostics
    std::optional<synth::EngineKind> engine;  // else the file's own, else wave
    std::optional<std::uint32_t> grid;        // N of 1/N quarter; else the coarsest that fits
    std::vector<PartChoice> voices;           // empty: chosen as above
    OctaveMoves octaves;                      // by voice
    bool concert = false;  // MIDI 69 is A of octave 4 (else: the pitch that sounds nearest)
};

struct ImportResult {
    std::string tune;                   // the tune file's text
    // "FILE: track T, bar B, beat N: warning: ...", or for a kind of change
    // to many notes "FILE: warning: voice V (track T 'NAME'): COUNT notes
    // ..., first at bar B, beat N", in the order of their first places.
    std::vector<std::string> warnings;
};

// Throws FormatError when there is nothing to import or the music lasts
// longer than a tune can hold.
ImportResult ImportMidi(const File& file, const ImportSettings& settings);

}  // namespace imports::midi

#pragma once
// What the text readers share once they have read their notes: pitches
// from note numbers, the tempo as the tune's tick, exact lengths on the
// coarsest grid that holds them (or rounded, said once), the header, and
// the tune's text through the writer, with the tune's real length beside
// the source's.
#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "imports/fraction.hpp"
#include "music/score.hpp"
#include "synth/traits.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

// What every import is told.
struct ImportSettings {
    std::string sourceName;                   // for the comments and the messages
    std::optional<synth::EngineKind> engine;  // else wave
    bool concert = false;                     // notes by name, not by the pitch that sounds nearest
};

// Text that is not of the format at all, or holds nothing to import: one line.
struct NotTheFormat : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TextImport {
    std::string tune;  // the tune file's text; empty where there are errors
    std::vector<tunefile::Diagnostic> diagnostics;  // errors and warnings at the source's lines and columns
    std::size_t errors = 0;
};

// A note as a reader finds it.
struct SourceNote {
    int key;            // MIDI note number (60: middle C); below 0: a rest
    Fraction quarters;  // its length in quarter notes
    std::uint32_t tempo;  // quarter notes a minute, while it sounds
    std::uint32_t line, column;
};
using SourceVoices = std::array<std::vector<SourceNote>, music::MaxVoices>;

// The notes of one source, as its reader hands them on.
struct ReadSource {
    std::vector<std::string> comments;  // what the source says of itself (name, defaults)
    SourceVoices voices;
    std::string kind;  // "the ringtone", "the PLAY strings": for the length comparison
    std::uint32_t tempoLine = 0, tempoColumn = 0;  // where the tempo was given, for a warning of it
    std::vector<tunefile::Diagnostic> diagnostics;  // the reader's own warnings
};

// The notation pitch of a MIDI note: the one the engine sounds nearest
// (middle C, MIDI 60, is C of octave 2), or by its name with `concert`
// (MIDI 69, A above middle C, is A of octave 4). May lie outside 1..63.
int PitchOf(synth::EngineKind engine, int key, bool concert);

// The tick at which a length of 1 lasts one quarter note at `tempo`
// quarter notes a minute on `engine`, 1 to 65535; and how long it then lasts.
std::uint16_t TickFor(synth::EngineKind engine, std::uint32_t tempo);
double SecondsOfLength1(synth::EngineKind engine, std::uint16_t tick);
// The tick length whose length 1 lasts `samples` of the engine's output
// (nearest, 1 to 65535).
std::uint16_t TickForSamples(synth::EngineKind engine, double samples);

// Of the ticks near `nearest`, the one at which `engine` plays every chord
// of the tune `tune` nearest its written time, a length of 1 lasting
// `seconds`. The engine scales its tick length by whole numbers,
// truncating: at a tick that is a multiple of every chord length's
// denominator no length change loses a part of a tick, where the nearest
// tick may lose one at each and drift.
struct TickChoice {
    std::uint16_t tick;
    double error;  // seconds: the furthest a chord starts from its written time
};
TickChoice BestTick(const std::string& tune, synth::EngineKind engine, double seconds, std::uint16_t nearest);

// The tune: throws NotTheFormat where no voice has a note.
TextImport FinishImport(ReadSource source, const ImportSettings& settings);

}  // namespace imports

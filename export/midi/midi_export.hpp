#pragma once
// MIDI export: a built score as a Standard MIDI File of format 1, as bytes
// (the export table's row and its file are export/midi_output.hpp). Track 1
// holds the tempo map and a text event that lets `speaker import` restore
// the engine and tick length; each voice that sounds gets a track named
// "voice N" on channel N, with a text event "rest" where each rest starts
// (so that rests written one after another stay apart) and "end" where a
// voice that ends in rests ends. Times are exact where the score's lengths
// allow: a score length of 1 is a quarter note (a few for tick lengths so
// long that a quarter would outlast the largest tempo; the text event says
// how many), the division is a multiple of every denominator, and the tempo
// map follows the engine's real chord lengths so that the file lasts as
// long as the rendering.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/midi/midi_fraction.hpp"
#include "music/music.hpp"
#include "synth/traits.hpp"

namespace exports::midi {

// One note as the notation wrote it, in score lengths (1: the default note).
struct ScoreNote {
    std::uint8_t voice;  // 1..3
    std::uint8_t pitch;  // 1..63; 0 for a rest
    Fraction start, length;
};

struct ExportSettings {
    std::string title;  // the track name of track 1
    synth::EngineKind engine = synth::EngineKind::Wave;
    std::optional<std::uint16_t> tickLength;  // the score's TickEvent, if any
    double speed = 1.0;
    bool concert = false;  // note names, not the sounding pitches
    // Quarter notes per score length: 1 but for tick lengths so long that a
    // quarter note would outlast the largest tempo (16.7 s); MakeMidi sets it.
    int quartersPerLength = 1;
};

// The notes and rests of a built score, voice by voice in order of time:
// `placed` is every note and rest placed into it, in the order placed (a
// music::NoteRecorder's notes()).
std::vector<ScoreNote> NotesOf(const music::Music& music, std::span<const music::PlacedNote> placed);

// What a file holds, for the line that tells the user.
struct MidiSummary {
    int voices = 0;         // the voices that sound, a track each
    std::size_t notes = 0;  // their sounding notes
    double seconds = 0;     // as long as the engine plays the score
};

// The file's bytes; `summary`, when given, gets what they hold.
std::vector<std::uint8_t> MakeMidi(const music::Music& music, std::span<const music::PlacedNote> placed,
                                   const ExportSettings& settings, MidiSummary* summary = nullptr);

// The text event of track 1: "speaker: engine wave; tick 200; speed 1;
// pitches sounding" ("tick none" where the score sets none; "; quarters N"
// added where a score length is N quarter notes).
std::string SettingsText(const ExportSettings& settings);

}  // namespace exports::midi

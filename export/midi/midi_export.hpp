#pragma once
// MIDI export: a built score as a Standard MIDI File of format 1, as bytes
// (the export table's row and its file are export/midi_output.hpp). Track 1
// holds the tempo map, a time signature where the tune shows a bar, a text
// event that lets `speaker import` restore the engine and tick length, and
// the order of the tune's rows (RowsText); each voice that sounds gets a
// track named "voice N" on channel N, with a text event "rest" where each
// rest starts (so that rests written one after another stay apart) and
// "end" where a voice that ends in rests ends. Every note and chord starts
// and ends on a whole tick: a score length of 1 is a quarter note, or a
// few where a quarter would outlast the largest tempo or could not hold the
// ticks the times need (the text event says how many); the division is a
// multiple of every denominator but for tunes whose times no clock the
// format can count holds exactly. Gaps longer than one delta are bridged by
// empty text events. The tempo map follows the engine's real chord lengths
// so that the file lasts as long as the rendering.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/midi/midi_fraction.hpp"
#include "music/music.hpp"
#include "synth/traits.hpp"

namespace exports::midi {

// The most quarter notes a score length may span: enough for a chord whose
// tick length the engine truncated to nothing (65536 passes) at a length
// of a few thousandths.
inline constexpr std::int64_t MaxQuartersPerLength = 1 << 18;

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
    // quarter note would outlast the largest tempo (16.7 s), or times finer
    // than 32767 ticks a quarter can hold; MakeMidi sets it.
    int quartersPerLength = 1;
    // Score lengths a bar, where the tune's rhythm shows one (synth::BarOf,
    // the bar the piano roll draws): written as a time signature of that
    // many quarter notes. None: no time signature, which readers take for 4/4.
    std::optional<int> barLength;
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

// How the tune's rows placed its notes, so that an import can place them in
// the same order and build the same score (the library's chords and length
// changes depend on that order): "speaker rows 1x12 2x8 1x3", each row's
// voice and its count of notes and rests, in the order placed. Track 1
// holds it as a sequencer-specific event, which other programs pass over.
inline constexpr std::string_view RowsPrefix = "speaker rows ";
std::string RowsText(std::span<const music::PlacedNote> placed);

// The text event of track 1: "speaker: engine wave; tick 200; speed 1;
// pitches sounding" ("tick none" where the score sets none; "; quarters N"
// added where a score length is N quarter notes).
std::string SettingsText(const ExportSettings& settings);

}  // namespace exports::midi

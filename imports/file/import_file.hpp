#pragma once
// A file's bytes as a tune's text, by whichever import its format calls
// for: a MIDI file (imports/midi), an RTTTL ringtone, BASIC PLAY strings or
// ABC (imports/). The format is --format's, else the name's extension, else
// what the bytes hold. What it says comes back as lines, for the command to
// print and the web page to show; what cannot be imported at all throws.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imports/midi/midi_import.hpp"
#include "synth/traits.hpp"
#include "tunefile/tune_file.hpp"

namespace imports::file {

enum class Format : std::uint8_t { Midi, Rtttl, Play, Abc };

// "MIDI", "RTTTL", "BASIC PLAY", "ABC": what the page says it imported.
std::string_view FormatName(Format format);

struct Options {
    std::string format;                 // "midi", "rtttl", "play", "abc"; empty: from the name, else the contents
    std::optional<std::uint32_t> tune;  // ABC: X:N
    // MIDI only: parsed by the caller (imports::midi::ParseGrid,
    // ParsePartChoices and ParseOctaveMoves), and whether the grid was
    // given at all.
    std::optional<std::uint32_t> grid;
    bool gridGiven = false;
    std::vector<midi::PartChoice> voices;
    midi::OctaveMoves octaves;  // --octave, by voice
    std::optional<synth::EngineKind> engine;  // else the file's own, else wave
    bool concert = false;
};

// One thing the import says: a warning, or an error of a text import.
struct Message {
    tunefile::Severity severity;
    std::string line;   // one line: "FILE:LINE:COLUMN: warning: ..." or "FILE: warning: ..."
    std::string block;  // as speaker import prints it: the line, and the row and caret under it
};

struct Imported {
    Format format;
    std::string tune;  // empty where there are errors
    std::vector<Message> messages;
    std::size_t errors = 0;
    // "FILE: N errors", for a result with errors.
    std::string ErrorCount(std::string_view name) const;
};

// Imports `bytes`, named `name` in its messages and the tune's comments;
// `path` gives the extension ("-" has none). The tune made reads back
// without errors. Throws std::runtime_error with one line where nothing
// can be imported: not the format, not text, too long, a damaged MIDI file.
Imported ImportFile(std::string_view name, std::string_view path, std::string_view bytes, const Options& options);

}  // namespace imports::file

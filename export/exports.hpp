#pragma once
// The table of exports: every output of `speaker export` that is not sound
// (DOS programs, and later MIDI and pictures). A new export is one row in
// Formats, its own block in ExportOptions, and its own files in export/.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/music.hpp"
#include "music/note_observer.hpp"
#include "synth/traits.hpp"

namespace exports {

// Options that belong to one export each. One block per export; a block is
// read only by its own write function, and the command line fills it.
struct ExportOptions {
    // ---- dos, asm: real-mode DOS programs (.COM, .EXE) and their source ----
    struct Dos {
        // Measure the loop against the PIT at start-up and stretch the slot
        // delay to the project's default sample rates (times --speed).
        bool calibrate = false;
        bool scoreOnly = false;  // asm: the score alone, without the player
    } dos;

    // ---- midi: Standard MIDI Files (.mid) ----
    struct Midi {
        bool concert = false;  // the notes' names, not the pitches that sound
    } midi;

    // ---- png, svg, pdf: the piano roll (export/piano_roll.hpp) ----
    struct Picture {
        // The sizes and scales a picture takes; cairo's image surfaces stop
        // at 32767 pixels a side.
        static constexpr int MinWidth = 300, MinHeight = 150, MaxSide = 32000;
        static constexpr double MaxPixelsPerSecond = 10000;
        std::optional<int> width, height;       // pixels (points in SVG and PDF)
        std::optional<double> pixelsPerSecond;  // none: the rows are filled
        std::optional<double> from, to;         // seconds: a section
    } picture;

    // ---- (next export's block here) ----
};

// What every export is handed: one built score and how it is to be played.
struct ExportInput {
    std::string tuneName;      // the built-in name, or the file's path
    const music::Music& music;  // the built score, its TickEvent included
    // Every note and rest placed into it, in the order placed (a
    // music::NoteRecorder's notes()): the exports that show notes need them.
    std::span<const music::PlacedNote> placed;
    synth::EngineKind engine;  // the engine that plays it
    // The starting tick length the score holds (its TickEvent); none when the
    // score has no TickEvent and the engine's start value of 100 holds.
    std::optional<std::uint16_t> tickLength;
    double speed = 1.0;  // --speed: 2 plays an octave higher and twice as fast
    const ExportOptions& options;
};

// Where the result goes. Every export writes through WriteOutputFile
// (export/output_file.hpp): a temporary beside the target, renamed into place
// when complete; an existing file is replaced only with overwrite.
struct OutputTarget {
    std::string path;
    bool overwrite = false;
};

// What an export tells the user afterwards (the command prints it unless
// quiet): warnings first, then one line saying what was written.
struct ExportReport {
    std::vector<std::string> warnings;
    std::string wrote;  // e.g. "TRIO.COM (a 3,147-byte .COM program)"
};

// Throws std::runtime_error with a one-line message on failure; nothing is
// left half-written.
using WriteFunction = ExportReport (*)(const ExportInput& input, const OutputTarget& target);

struct ExportFormat {
    std::string_view name;                     // --format NAME
    std::span<const std::string_view> extensions;  // lower case, with the dot
    std::string_view summary;                  // one line for the help text
    WriteFunction write;
    bool text = false;  // the bytes are text, fit for a terminal (SVG)
};

// The table, in the order the help lists it.
std::span<const ExportFormat> Formats();

const ExportFormat* FormatFromName(std::string_view name);
// By the file name's extension, case-insensitively; null when none matches.
const ExportFormat* FormatFromPath(std::string_view path);
// --format when given, else the path's extension. Throws "cannot tell the
// format of 'X': name it .com or .exe, or give --format dos".
const ExportFormat& ChooseFormat(std::string_view path, std::optional<std::string_view> name);

// "dos" / "dos, midi or png": for help texts and messages.
std::string FormatNames(std::string_view conjunction);
// One help line per export: "dos (.com, .exe): ...".
std::string FormatHelp();

}  // namespace exports

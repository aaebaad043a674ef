#pragma once
// Tune files: the notation rows of a tune, one per line of plain text, with a
// few directives around them. The reader turns a file into calls on a Music
// and says, with file, line and column, everything that is wrong or odd.
// It never throws on bad input and bounds its work on any input.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "music/music.hpp"
#include "tunes/tunes.hpp"

namespace tunefile {

enum class Severity : std::uint8_t { Warning, Error };

struct Diagnostic {
    Severity severity;
    std::uint32_t line;    // 1-based
    std::uint32_t column;  // 1-based byte in the row; may lie just past its end
    std::string message;
    bool showRow = true;   // false where the row says nothing (binary, missing file)
};

// Limits that keep the work on any input bounded.
inline constexpr std::size_t MaxFileBytes = 16u << 20;
inline constexpr std::size_t MaxRowLength = 65535;
inline constexpr std::uint32_t MaxRepeat = 999;
inline constexpr std::size_t MaxRowsSent = 20000;          // notation rows, repeats counted
inline constexpr std::size_t MaxCharactersSent = 1u << 20;  // their characters, repeats counted
// Reading stops after this many errors, each repetition counted.
inline constexpr std::size_t MaxErrors = 100;
// Warnings after this many are counted in one line, not listed.
inline constexpr std::size_t MaxWarnings = 100;

// The text of one tune file, with its rows indexed.
class Source {
public:
    // A UTF-8 byte order mark at the start is dropped.
    Source(std::string name, std::string text);
    const std::string& name() const { return name_; }
    std::string_view text() const { return text_; }
    std::uint32_t rowCount() const { return static_cast<std::uint32_t>(starts_.size()); }
    // Row `line` (1-based) without its line ending; empty beyond the last.
    std::string_view Row(std::uint32_t line) const;
    // Line and column (1-based) of the byte at `offset` in text().
    std::pair<std::uint32_t, std::uint32_t> LineColumn(std::size_t offset) const;

private:
    std::string name_;
    std::string text_;
    std::vector<std::size_t> starts_;
};

// Where a placed note or rest was written: the line of its row and the
// 1-based byte column of its letter (or 'R') in that row.
struct SourcePlace {
    std::uint32_t line;
    std::uint32_t column;
    friend bool operator==(const SourcePlace&, const SourcePlace&) = default;
};

struct Result {
    std::optional<synth::EngineKind> engine;  // from an `engine` row
    std::optional<std::uint16_t> tickLength;     // from a `tick` row, once the score holds it
    std::vector<Diagnostic> diagnostics;         // in the order found
    std::size_t errors = 0;
    std::size_t warnings = 0;
    // Per voice (index voice - 1), where each note and rest the library
    // placed was written, indexed by its ordinal among the voice's placed
    // notes and rests (music::Note::ordinal): a repeated row maps back to
    // its one line. Never longer than the notes placed.
    std::array<std::vector<SourcePlace>, music::MaxVoices> sourceMap;
    bool ok() const { return errors == 0; }
};

// What a command plays the tune with in place of the file's own settings,
// so that the warnings of lengths played far from their written ones speak
// of the engine and starting tick length that will really play. The score
// built is the file's either way.
struct ReadOptions {
    std::optional<synth::EngineKind> engine;   // in place of an `engine` row
    std::optional<std::uint16_t> tickLength;  // in place of a `tick` row
};

// Builds the tune in `source` into `music`, which should be fresh. The tick
// length is set after all rows. Problems go into the result; the score stays
// sound whatever the text. A NoteObserver set on `music` still hears every
// note placed (the reader listens in between to fill the source map).
Result ReadTune(const Source& source, music::Music& music, const ReadOptions& options = {});

struct FileTune {
    Source source;
    Result result;
};

// Reads the file at `path` ("-": standard input, named "<stdin>") and builds
// it. A missing, unreadable or oversized file is an error in the result.
FileTune ReadTuneFile(const std::string& path, music::Music& music, const ReadOptions& options = {});

// "FILE:LINE:COLUMN: error: MESSAGE", then the row and a caret under the
// column, each line ending in '\n'.
std::string Format(const Source& source, const Diagnostic& d);

}  // namespace tunefile

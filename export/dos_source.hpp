#pragma once
// The DOS program as nasm source: the player's own text (export/dos/
// player.asm, built in), the parameters --calibrate sets as defines, and the
// score as one `db` row per event with what the event means. `nasm -f bin`
// assembles it into the bytes of the .COM that the dos export writes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "export/dos_program.hpp"
#include "export/exports.hpp"

namespace exports::dos {

// The player's source as built in.
std::string_view PlayerSource();

// What an event's bytes mean, for its row: "chord: D3 - -", "tick length
// 324", "tick length x 3/2", "end".
std::string EventMeaning(std::uint8_t kind, std::uint8_t byte1, std::uint8_t byte2);

// The score's rows: the label `score` at a paragraph's start, then its
// events up to and including the EndEvent.
std::string ScoreSource(std::span<const std::uint8_t> events, std::string_view title);

// The whole program; `fileName` and `title` name it in its first lines.
std::string ProgramSource(const ProgramSettings& settings, std::span<const std::uint8_t> events,
                          std::string_view fileName, std::string_view title);

// The export's row: writes NAME.asm, with options.dos.scoreOnly the score
// alone.
ExportReport WriteDosSource(const ExportInput& input, const OutputTarget& target);

}  // namespace exports::dos

#pragma once
// DOS programs as bytes: the real-mode player for one engine (assembled at
// build time from player.asm), followed by the score's events, as a .COM
// where the whole fits in one 64 KB segment with its stack, else as an MZ
// .EXE. Pure bytes in and out, so the web build has it too; writing the
// file is the export table's (export/dos_program.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "music/score.hpp"
#include "synth/traits.hpp"

namespace exports::dos {

enum class Container : std::uint8_t { Com, Exe };

struct ProgramSettings {
    synth::EngineKind engine = synth::EngineKind::Wave;
    bool calibrate = false;
    double speed = 1.0;  // with calibrate: the target rate is the default rate times this
};

// What --calibrate writes into the player: the PIT clocks that the
// measure's samples should last (the player's CalibrationSamples), and the
// rate they make, in decimal, for its line on screen.
struct Calibration {
    std::uint16_t targetClocks;
    std::string rate;
};
// None without calibrate; throws a one-line std::runtime_error for a speed
// the measure cannot take.
std::optional<Calibration> CalibrationOf(const ProgramSettings& settings);

struct Program {
    Container container;
    std::vector<std::uint8_t> bytes;  // the whole file
};

// The player as assembled: its first bytes are a jump over the parameter
// block (see export/dos/player.asm).
std::span<const std::uint8_t> PlayerImage(synth::EngineKind engine);

// The score's bytes from event 0 up to and including its EndEvent.
std::span<const std::uint8_t> EventBytes(const music::Score& score);

// The whole program: Com when it fits (and `container` allows), else Exe.
// `events` must end with the EndEvent.
Program BuildProgram(const ProgramSettings& settings, std::span<const std::uint8_t> events,
                     Container container = Container::Com);

// Why DOS will not run a program named `fileName`, in one line with a name
// it will run (for the program `container` says), or none when it will:
// DOS runs a file of at most 8 characters, a dot and COM or EXE, of
// letters, digits and a few signs, and not named after one of its devices.
// `fallback` (the tune's name) gives the name when the file's own gives none.
std::optional<std::string> DosNameWarning(std::string_view fileName, Container container, std::string_view fallback);

// The program a file named `fileName` gets, and what to tell its user: a
// name ending .EXE (in any case) asks for an .EXE; DOS's word on the name
// when `nameSeen` (a device's path is no name DOS sees); and a score too
// long for a .COM, named as one. `tuneName` names it when the file's name
// gives none. What `speaker export` and the web page both write.
struct NamedProgram {
    Program program;
    std::vector<std::string> warnings;
};
NamedProgram ProgramForFile(const ProgramSettings& settings, std::span<const std::uint8_t> events,
                            std::string_view fileName, bool nameSeen, std::string_view tuneName);

}  // namespace exports::dos

#pragma once
// A small DOS PC for tests, on Debian's libx86emu: real mode, a program
// loaded as DOS loads a .COM or an MZ .EXE, INT 21h for the screen and the
// exit, port 0x61 as the virtual PC's register, PIT channel 2 counting in
// step with the instructions run while its gate is on. Every port access
// and every change of the interrupt flag goes into a PortStream; the flag
// must go off only by PUSHF then CLI and come back only by POPF.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/export/port_stream.hpp"

namespace exporttest {

struct DosRunOptions {
    std::uint64_t maxInstructions = 400'000'000;  // about ten seconds
    std::uint64_t stopAfterChords = 0;  // 0: run to the exit
    // The PIT counts 1,193,182 times a second; this many instructions run
    // in that second.
    double instructionsPerSecond = 100e6;
    std::uint8_t powerOn61 = pc::PowerOn61;
    bool timer = true;  // false: the PIT's ports are not there, and an access is a fault
};

struct ChordCost {
    std::uint64_t instructions;  // from the instruction after CLI to POPF
    std::uint64_t writes;
};

struct DosRun {
    bool exited = false;
    int exitCode = -1;
    std::string screen;  // what the program printed
    std::size_t opsBeforeScreen = 0;  // stream ops before the last print
    std::size_t chordsBeforeScreen = 0;
    std::string fault;   // why the run stopped abnormally; empty if it did not
    std::uint64_t instructions = 0;
    PortStream stream;
    std::vector<ChordCost> chords;  // one per chord played
};

DosRun RunDosProgram(std::span<const std::uint8_t> file, const DosRunOptions& options = {});

}  // namespace exporttest

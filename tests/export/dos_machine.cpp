/*
 * Runs a DOS program in the x86emu emulator and records what it does with the speaker port, how
 * long its chords take and what it prints. RunDosProgram lays out memory and registers as DOS
 * would, then x86emu calls three hooks: Code before each instruction, Memio for memory and ports,
 * Interrupt for interrupts. They share one Machine, reached through the emulator's private
 * pointer, and write their findings into the DosRun. The instruction count is the only clock, and
 * the emulated timer is derived from it. Whatever the hooks do not know ends the run as a fault.
 */
#include "tests/export/dos_machine.hpp"

extern "C" {
#include <x86emu.h>
}

#include <cmath>
#include <cstdio>

namespace exporttest {
namespace {

constexpr unsigned PspSegment = 0x1000;
constexpr std::uint8_t Pushf = 0x9C, Cli = 0xFA, Popf = 0x9D;
constexpr unsigned InterruptFlagBit = 0x0200;

// The hooks' state for one run. It borrows the options and the result from RunDosProgram, whose
// stack it lives on, so it must not outlast that call.
struct Machine {
    const DosRunOptions* options = nullptr;
    DosRun* run = nullptr;
    x86emu_memio_handler_t memory = nullptr;
    std::uint8_t port61 = 0;
    // The interrupt flag as Code last saw it. It must start equal to the flag in the initial FLG
    // value, or the first instruction would look like a change.
    bool interrupts = true;
    // Where the last two instructions run began (linear addresses): their
    // opcodes are read only when the interrupt flag changes.
    unsigned last = 0, beforeLast = 0;
    std::uint64_t chordStart = 0, chordWrites = 0;
    // PIT channel 2: mode 2 from a reload of 65536, from the instruction
    // at which its count was written or its gate (port 0x61 bit 0) last
    // rose; while the gate is low the count holds still, as an 8254's does.
    std::uint64_t pitStart = 0;
    // Counts the bytes of a new count since the control word. Below, latchReads counts the bytes
    // taken from a latched value; 2 means that none is left to read.
    unsigned pitWrites = 0;
    std::uint16_t heldCount = 0;
    std::uint16_t latched = 0;
    unsigned latchReads = 2;

    void Fault(x86emu_t* emu, const std::string& why) {
        // Keeps the first reason, since later faults may only follow from it.
        if (run->fault.empty()) run->fault = why;
        x86emu_stop(emu);
    }
    bool Gate() const { return (port61 & 1u) != 0; }
    std::uint16_t PitCount() const {
        if (!Gate()) return heldCount;
        // Turns instructions into timer clocks. After 70000 clocks the remainder is 4464 and the
        // count reads 61072; at 0 clocks, 65536 wraps to 0 in 16 bits, as on the real chip.
        const double clocks = double(run->instructions - pitStart) * 1193182.0 / options->instructionsPerSecond;
        const auto elapsed = static_cast<std::uint64_t>(std::floor(clocks));
        return static_cast<std::uint16_t>(65536 - elapsed % 65536);
    }
};

Machine& Of(x86emu_t* emu) { return *static_cast<Machine*>(emu->_private); }

unsigned Memio(x86emu_t* emu, u32 addr, u32* val, unsigned type) {
    Machine& m = Of(emu);
    const unsigned kind = type & ~0xFFu;
    // The low byte of type is the width and the rest is the kind of access. Anything but a port
    // goes to the handler that x86emu had before.
    if (kind != X86EMU_MEMIO_I && kind != X86EMU_MEMIO_O) return m.memory(emu, addr, val, type);
    if ((type & 0xFF) != X86EMU_MEMIO_8) {
        m.Fault(emu, "a port access wider than a byte");
        return 0;
    }
    const bool out = kind == X86EMU_MEMIO_O;
    const auto byte = static_cast<std::uint8_t>(out ? *val & 0xFF : 0);
    switch (addr) {
        case 0x61:
            if (out) {
                const bool wasOn = m.Gate();
                // The count must be taken before port61 changes, because PitCount looks at the
                // gate there.
                if (wasOn && (byte & 1u) == 0) m.heldCount = m.PitCount();
                if (!wasOn && (byte & 1u) != 0) m.pitStart = m.run->instructions;
                m.port61 = byte;
                m.run->stream.Out(byte);
                ++m.chordWrites;
            } else {
                m.run->stream.In(m.port61);
                *val = m.port61;
            }
            return 0;
        case 0x43:
            if (!out || !m.options->timer) break;
            // 0xB4 selects channel 2, low byte then high byte, mode 2; 0x80 latches channel 2's
            // count. Other control words are faults.
            if (byte == 0xB4) {
                m.pitWrites = 0;
            } else if (byte == 0x80) {
                m.latched = m.PitCount();
                m.latchReads = 0;
            } else {
                break;
            }
            return 0;
        case 0x42:
            if (!m.options->timer) break;
            if (out) {
                if (++m.pitWrites == 2) m.pitStart = m.run->instructions;
                return 0;
            }
            // Each latch allows two reads, low byte first: 0x1234 is read as 0x34, then 0x12. A
            // read without a latch is a fault.
            if (m.latchReads >= 2) break;
            *val = m.latchReads++ == 0 ? (m.latched & 0xFFu) : (m.latched >> 8u);
            return 0;
        default: break;
    }
    char what[64];
    std::snprintf(what, sizeof what, "%s port 0x%X (0x%02X)", out ? "write to" : "read from", unsigned(addr), byte);
    m.Fault(emu, what);
    return 0;
}

// Returning 1 tells x86emu that the interrupt has been dealt with, so it does not go through the
// interrupt table.
int Interrupt(x86emu_t* emu, u8 num, unsigned type) {
    Machine& m = Of(emu);
    if ((type & 0xFF) != INTR_TYPE_SOFT || num != 0x21) {
        m.Fault(emu, "interrupt " + std::to_string(num) + ((type & 0xFF) == INTR_TYPE_FAULT ? " (a fault)" : ""));
        return 1;
    }
    switch (emu->x86.R_AH) {
        case 0x4C:
            m.run->exited = true;
            m.run->exitCode = emu->x86.R_AL;
            x86emu_stop(emu);
            return 1;
        case 0x09: {
            // Marks where the streams stood when the text was printed, so that tests can tell the
            // measuring chords from the tune. With several texts, the last one counts.
            m.run->opsBeforeScreen = m.run->stream.ops().size();
            m.run->chordsBeforeScreen = m.run->chords.size();
            unsigned at = emu->x86.R_DS_BASE + emu->x86.R_DX;
            for (unsigned n = 0; n < 4096; ++n, ++at) {
                const char c = static_cast<char>(x86emu_read_byte_noperm(emu, at));
                if (c == '$') return 1;
                m.run->screen += c;
            }
            m.Fault(emu, "a text without its '$'");
            return 1;
        }
        default: m.Fault(emu, "INT 21h function " + std::to_string(emu->x86.R_AH)); return 1;
    }
}

// Runs before each instruction, so a change of the interrupt flag shows up one call after the
// instruction that made it; that one is then in last.
int Code(x86emu_t* emu) {
    Machine& m = Of(emu);
    DosRun& run = *m.run;
    // The flag as the last instruction left it.
    const bool interrupts = (emu->x86.R_FLG & InterruptFlagBit) != 0;
    if (interrupts != m.interrupts) {
        const auto opcode = [&](unsigned at) { return static_cast<std::uint8_t>(x86emu_read_byte_noperm(emu, at)); };
        if (!interrupts) {
            if (opcode(m.last) != Cli || opcode(m.beforeLast) != Pushf)
                m.Fault(emu, "interrupts off other than by PUSHF, CLI");
            run.stream.Disable();
            // PUSHF and CLI are already counted here, so a chord's length leaves them out but
            // includes its POPF: with CLI as instruction 10 and POPF as 50, it is 40.
            m.chordStart = run.instructions;
            m.chordWrites = 0;
        } else {
            if (opcode(m.last) != Popf) m.Fault(emu, "interrupts on other than by POPF");
            run.stream.Restore();
            run.chords.push_back({run.instructions - m.chordStart, m.chordWrites});
            if (m.options->stopAfterChords != 0 && run.chords.size() >= m.options->stopAfterChords) return 1;
        }
        m.interrupts = interrupts;
    }
    if (run.instructions >= m.options->maxInstructions) {
        m.Fault(emu, "still running after " + std::to_string(run.instructions) + " instructions");
        return 1;
    }
    m.beforeLast = m.last;
    m.last = emu->x86.R_CS_BASE + emu->x86.R_IP;
    ++run.instructions;
    return 0;
}

unsigned Word(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | unsigned{b[at + 1]} << 8; }

void Load(x86emu_t* emu, unsigned linear, std::span<const std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) x86emu_write_byte_noperm(emu, linear + unsigned(i), bytes[i]);
}

}  // namespace

DosRun RunDosProgram(std::span<const std::uint8_t> file, const DosRunOptions& options) {
    DosRun run;
    Machine m;
    m.options = &options;
    m.run = &run;
    m.port61 = options.powerOn61;
    x86emu_t* emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    emu->_private = &m;
    // Returns the handler it replaces, which Memio needs for ordinary memory.
    m.memory = x86emu_set_memio_handler(emu, Memio);
    x86emu_set_intr_handler(emu, Interrupt);
    x86emu_set_code_handler(emu, Code);

    // The PSP: INT 20h at its start, an empty command tail.
    const unsigned psp = PspSegment * 16;
    x86emu_write_byte_noperm(emu, psp, 0xCD);
    x86emu_write_byte_noperm(emu, psp + 1, 0x20);
    x86emu_write_byte_noperm(emu, psp + 0x81, 0x0D);
    unsigned cs, ip, ss, sp;
    if (file.size() >= 2 && file[0] == 'M' && file[1] == 'Z') {
        if (file.size() < 28) return run.fault = "a truncated MZ header", run;
        const unsigned pages = Word(file, 4), last = Word(file, 2), header = Word(file, 8) * 16u;
        // The last page may be partly used: 3 pages with 100 bytes in the last make 1536 - 412 =
        // 1124 bytes. A 0 there means a full page.
        const std::size_t size = pages * 512u - (last == 0 ? 0 : 512 - last);
        if (size > file.size() || header > size) return run.fault = "an MZ header that does not match the file", run;
        const unsigned loadSegment = PspSegment + 0x10;
        Load(emu, loadSegment * 16, file.subspan(header, size - header));
        // Each relocation entry is an offset and a segment within the image. The word it points at
        // holds a segment counted from the image's start, so the load segment is added to it.
        for (unsigned r = 0, table = Word(file, 24); r < Word(file, 6); ++r) {
            const unsigned at = (Word(file, table + 4 * r + 2) + loadSegment) * 16 + Word(file, table + 4 * r);
            x86emu_write_word(emu, at, (x86emu_read_word(emu, at) + loadSegment) & 0xFFFF);
        }
        ss = (Word(file, 14) + loadSegment) & 0xFFFF;
        sp = Word(file, 16);
        ip = Word(file, 20);
        cs = (Word(file, 22) + loadSegment) & 0xFFFF;
    } else {
        if (file.size() > 0xFF00) return run.fault = "a .COM larger than its segment", run;
        Load(emu, psp + 0x100, file);
        cs = ss = PspSegment;
        ip = 0x100;
        sp = 0xFFFE;
    }
    x86emu_set_seg_register(emu, emu->x86.R_CS_SEL, static_cast<u16>(cs));
    x86emu_set_seg_register(emu, emu->x86.R_SS_SEL, static_cast<u16>(ss));
    x86emu_set_seg_register(emu, emu->x86.R_DS_SEL, static_cast<u16>(PspSegment));
    x86emu_set_seg_register(emu, emu->x86.R_ES_SEL, static_cast<u16>(PspSegment));
    emu->x86.R_IP = static_cast<u16>(ip);
    emu->x86.R_SP = static_cast<u16>(sp);
    // Bit 9 is the interrupt flag; bit 1 always reads as one on this processor.
    emu->x86.R_FLG = 0x0202;  // interrupts on, as DOS starts a program
    x86emu_run(emu, 0);
    x86emu_done(emu);
    // With stopAfterChords set, a run that ends before the program exits is expected and is no
    // fault.
    if (!run.exited && run.fault.empty() && options.stopAfterChords == 0) run.fault = "stopped without an exit";
    return run;
}

}  // namespace exporttest

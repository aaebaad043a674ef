/*
 * Writes a score as nasm source, either with the DOS player before it or alone. WriteDosSource
 * checks the options, takes the event bytes from the score and picks ScoreSource or ProgramSource;
 * ProgramSource itself ends with ScoreSource, so both outputs share the same rows. The text is
 * gathered in one string and handed over for writing in a single call at the end.
 */
#include "export/dos_source.hpp"

#include <cstdio>
#include <stdexcept>

#include "export/file_names.hpp"
#include "export/output_file.hpp"
#include "music/score.hpp"
#include "synth/engines.hpp"

namespace exports::dos {

// Built from export/dos/player.asm at build time.
extern const std::uint8_t PlayerAsm[];
extern const std::size_t PlayerAsmSize;

namespace {

constexpr std::uint8_t PitchMask = 0x3F;  // as the player takes a pitch byte

std::string Hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned{byte});
    return text;
}

// A name as a comment can hold it: on one line.
std::string OneLine(std::string_view text) {
    std::string out(text);
    // A line break in a name would end the nasm comment and leave the rest to be assembled as
    // code. The cast matters where char is signed: bytes from 0x80 up would be negative, compare
    // below the space and turn into '?', spoiling UTF-8 names.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < ' ') c = '?';
    return out;
}

std::string EngineDefine(synth::EngineKind engine) {
    switch (engine) {
        case synth::EngineKind::Wave: return "ENGINE_WAVE";
        case synth::EngineKind::Pulse: return "ENGINE_PULSE";
    }
    return {};
}

}  // namespace

// The size is passed along because a null need not end the text. The view points into the built-in
// array, so it stays valid while the program runs.
std::string_view PlayerSource() { return {reinterpret_cast<const char*>(PlayerAsm), PlayerAsmSize}; }

// The named kinds are compared before the range test at 0x40, so they never get its answer. A tick
// length has its low byte first: 68 and 1 give 68 + 256 = 324.
std::string EventMeaning(std::uint8_t kind, std::uint8_t byte1, std::uint8_t byte2) {
    if (kind == music::EndEvent) return "end";
    if (kind == music::TickEvent) return "tick length " + std::to_string(byte1 + 256 * byte2);
    if (kind == music::ScaleEvent)
        return "tick length x " + std::to_string(byte1) + "/" + std::to_string(byte2) + (byte2 == 0 ? ": ignored" : "");
    if (kind >= 0x40) return "no event: the player stops (PulseSynth) or skips the byte (WaveSynth)";
    // The kind is below 0x40 here, so the mask can change only the other two bytes: 0x41 is read
    // as pitch 1.
    std::string meaning = "chord:";
    for (std::uint8_t pitch : {kind, byte1, byte2})
        meaning += " " + music::PitchName(static_cast<std::uint8_t>(pitch & PitchMask));
    return meaning;
}

std::string ScoreSource(std::span<const std::uint8_t> events, std::string_view title) {
    std::string out = "; ---- The score: " + OneLine(title) +
                      "'s events, three bytes each, from a paragraph's start (ES:0 for SpeakerPlay) ----\n"
                      "        align 16, db 0\n"
                      "score:\n";
    // Stops before an incomplete event: 7 bytes give two rows, and the last byte is dropped.
    for (std::size_t at = 0; at + 3 <= events.size(); at += 3)
        out += "        db " + Hex(events[at]) + ", " + Hex(events[at + 1]) + ", " + Hex(events[at + 2]) + "  ; " +
               EventMeaning(events[at], events[at + 1], events[at + 2]) + "\n";
    return out;
}

std::string ProgramSource(const ProgramSettings& settings, std::span<const std::uint8_t> events,
                          std::string_view fileName, std::string_view title) {
    // TUNE.asm gives the base TUNE, so the command shown builds TUNE.COM; without a dot rfind
    // returns npos and the whole name stays.
    const std::string name = OneLine(fileName), base = name.substr(0, name.rfind('.'));
    const std::string engine(synth::Describe(settings.engine).title);
    std::string out = "; " + name + ": " + OneLine(title) + " for " + engine +
                      ", the DOS player and the score, as speaker export writes them.\n"
                      ";   nasm -f bin -o " + base + ".COM " + name + "\n"
                      "; assembles the .COM program that speaker export writes for the same\n"
                      "; options, byte for byte. With SPEAKER_LIBRARY defined before it is\n"
                      "; %included, it is the player and the score without the program around\n"
                      "; them: call SpeakerInit once, then SpeakerPlay (see the player below).\n"
                      "\n"
                      "%define " + EngineDefine(settings.engine) + "\n";
    // The defines have to come before the player's text, since nasm's preprocessor reads from top
    // to bottom.
    if (const std::optional<Calibration> c = CalibrationOf(settings))
        out += "%define CALIBRATE_CLOCKS " + std::to_string(c->targetClocks) +
               "  ; --calibrate: CalibrationSamples samples in so many PIT clocks\n"
               "%define CALIBRATE_RATE '" + c->rate + "'  ; samples per second, for the line on screen\n";
    out += "\n; ---- The player (export/dos/player.asm) ----\n";
    out += PlayerSource();
    out += "\n" + ScoreSource(events, title);
    return out;
}

ExportReport WriteDosSource(const ExportInput& input, const OutputTarget& target) {
    const ProgramSettings settings{input.engine, input.options.dos.calibrate, input.speed};
    const bool scoreOnly = input.options.dos.scoreOnly;
    // Tested before the general speed rule, so --score-only with a speed of 2 is not told to add
    // --calibrate, which would be refused too.
    if (scoreOnly && (settings.calibrate || input.speed != 1.0))
        throw std::runtime_error("--score-only writes the score alone: --calibrate and --speed set the player");
    if (input.speed != 1.0 && !settings.calibrate)
        throw std::runtime_error("a DOS program plays at the speed of its CPU: --speed needs --calibrate");
    const std::span<const std::uint8_t> events = EventBytes(input.music.score());
    const std::string fileName(BaseName(target.path));
    std::string text;
    if (scoreOnly) {
        text = "; " + OneLine(fileName) + ": " + OneLine(input.tuneName) + "'s score for " +
               std::string(synth::Describe(input.engine).title) +
               ", as speaker export --score-only writes it.\n"
               "; Its label is score (%define score NAME before %include names it NAME).\n\n" +
               ScoreSource(events, input.tuneName);
    } else {
        // The source is of the .COM; every score the library builds fits one.
        if (BuildProgram(settings, events).container != Container::Com)
            throw std::logic_error("the DOS program does not fit a .COM");
        // The build above serves only as the size check: its bytes are dropped, and the source is
        // put together separately from the same settings and events.
        text = ProgramSource(settings, events, fileName, input.tuneName);
    }
    WriteOutputFile(target.path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, target.overwrite);
    ExportReport report;
    report.wrote = target.path + " (nasm source of " +
                   (scoreOnly ? std::string("the score") : std::string("the DOS program")) + " for " +
                   std::string(synth::Describe(input.engine).title) + (settings.calibrate ? ", calibrated" : "") + ")";
    return report;
}

}  // namespace exports::dos

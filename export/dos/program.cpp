#include "export/dos/program.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "synth/engines.hpp"

namespace exports::dos {

// Built from player.asm at build time.
extern const std::uint8_t WavePlayer[];
extern const std::size_t WavePlayerSize;
extern const std::uint8_t PulsePlayer[];
extern const std::size_t PulsePlayerSize;

namespace {

// The player's parameter block: offsets from the first byte of the image.
constexpr std::size_t MagicAt = 3, ScoreParagraphsAt = 7, FlagsAt = 9, TargetClocksAt = 10, RateTextAt = 12,
                      RateTextSize = 10, StackTopAt = 22;
constexpr std::uint8_t FlagCalibrate = 1;

constexpr std::size_t ComOrigin = 0x100;   // where DOS puts a program's first byte, after its PSP
constexpr std::size_t StackReserve = 256;  // what a .COM keeps free for DOS's stack at the top
constexpr std::size_t ExeHeaderSize = 32;
constexpr double PitHertz = 1193182.0;
constexpr double MaxTargetClocks = 16000;

// The chord the calibration measures: WaveSynth's at tickLength 0, PulseSynth's
// at tickLength 1 (the player's CalibrationTick), the shortest each plays.
constexpr std::uint32_t CalibrationSamples(synth::EngineKind kind) {
    switch (kind) {
        case synth::EngineKind::Wave: return synth::WaveTraits::SamplesPerChord(0);
        case synth::EngineKind::Pulse: return synth::PulseTraits::SamplesPerChord(1);
    }
    return 0;
}

void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

std::size_t GetWord(std::span<const std::uint8_t> bytes, std::size_t at) { return bytes[at] | std::size_t{bytes[at + 1]} << 8; }

// The player with its parameters set and its length rounded up to whole
// paragraphs, so that the score starts a segment of its own.
std::vector<std::uint8_t> Player(const ProgramSettings& settings) {
    const std::span<const std::uint8_t> image = PlayerImage(settings.engine);
    std::vector<std::uint8_t> bytes(image.begin(), image.end());
    if (bytes.size() < StackTopAt + 2 || std::string_view(reinterpret_cast<const char*>(&bytes[MagicAt]), 4) != "SPKR")
        throw std::logic_error("the DOS player has no parameter block");
    bytes.resize((bytes.size() + 15) / 16 * 16, 0);
    PutWord(bytes, ScoreParagraphsAt, (ComOrigin + bytes.size()) / 16);
    if (const std::optional<Calibration> c = CalibrationOf(settings)) {
        bytes[FlagsAt] = FlagCalibrate;
        PutWord(bytes, TargetClocksAt, c->targetClocks);
        const std::string text = c->rate + "$";
        std::copy(text.begin(), text.end(), bytes.begin() + RateTextAt);
    }
    return bytes;
}

std::vector<std::uint8_t> ExeHeader(std::size_t imageSize, std::size_t stackTop) {
    std::vector<std::uint8_t> h(ExeHeaderSize, 0);
    const std::size_t fileSize = ExeHeaderSize + imageSize;
    h[0] = 'M';
    h[1] = 'Z';
    PutWord(h, 2, fileSize % 512);            // bytes in the last page
    PutWord(h, 4, (fileSize + 511) / 512);    // pages
    PutWord(h, 6, 0);                         // relocations
    PutWord(h, 8, ExeHeaderSize / 16);        // header paragraphs
    PutWord(h, 10, 0);                        // extra paragraphs needed
    PutWord(h, 12, 0xFFFF);                   // extra paragraphs wanted
    // CS and SS one PSP below the image: the program runs with CS = DS =
    // SS = its PSP, at offset 0x100, exactly as a .COM does.
    PutWord(h, 14, 0xFFF0);                   // SS
    PutWord(h, 16, stackTop);                 // SP
    PutWord(h, 20, ComOrigin);                // IP
    PutWord(h, 22, 0xFFF0);                   // CS
    PutWord(h, 24, 0x1C);                     // relocation table
    return h;
}

// What DOS allows in a file name besides the dot between its parts.
const std::string DosNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-@^_`{}~";

// Names that DOS gives its devices: a program named so opens the device.
constexpr std::string_view Devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CLOCK$", "COM1", "COM2", "COM3",
                                        "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9", "LPT1", "LPT2",
                                        "LPT3", "LPT4", "LPT5", "LPT6", "LPT7",   "LPT8", "LPT9"};

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return out;
}

bool IsDevice(std::string_view base) {
    const std::string name = Upper(base);
    for (std::string_view d : Devices)
        if (name == d) return true;
    return false;
}

std::string CharacterProblem(char c) {
    if (c == ' ') return "a space ends a name on its command line";
    if (static_cast<unsigned char>(c) > 127 || c < ' ') return "its names are plain ASCII";
    return std::string("it allows no '") + c + "' in a name";
}

// The part of `text` DOS allows, in capitals, cut to 8 characters.
std::string DosBase(std::string_view text) {
    std::string out;
    for (char c : Upper(text))
        if (out.size() < 8 && DosNameCharacters.find(c) != std::string::npos) out += c;
    return out;
}

}  // namespace

std::optional<Calibration> CalibrationOf(const ProgramSettings& settings) {
    if (!settings.calibrate) return std::nullopt;
    const double rate = synth::SamplesPerSecond(settings.engine, settings.speed);
    const double clocks = std::round(CalibrationSamples(settings.engine) * PitHertz / rate);
    // The measure's chords last up to twice the target and its longer
    // chords twice that: a shorter one must stay under half the timer's
    // count of 65536 (55 ms).
    if (clocks > MaxTargetClocks)
        throw std::runtime_error("--speed is too low to calibrate a DOS program (the measure lasts at most 55 ms)");
    std::string text = std::to_string(static_cast<long long>(std::round(rate)));
    if (text.size() + 1 > RateTextSize) throw std::runtime_error("--speed is too high to calibrate a DOS program");
    return Calibration{static_cast<std::uint16_t>(std::max(clocks, 1.0)), std::move(text)};
}

std::span<const std::uint8_t> PlayerImage(synth::EngineKind engine) {
    switch (engine) {
        case synth::EngineKind::Wave: return {WavePlayer, WavePlayerSize};
        case synth::EngineKind::Pulse: return {PulsePlayer, PulsePlayerSize};
    }
    return {};
}

std::span<const std::uint8_t> EventBytes(const music::Score& score) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    return {bytes, (std::size_t{score.count} + 1) * 3};
}

Program BuildProgram(const ProgramSettings& settings, std::span<const std::uint8_t> events, Container container) {
    if (events.size() < 3 || events[events.size() - 3] != music::EndEvent)
        throw std::logic_error("BuildProgram: the events must end with the EndEvent");
    if (events.size() > music::ScoreBytes) throw std::logic_error("BuildProgram: more events than a score holds");
    std::vector<std::uint8_t> image = Player(settings);
    const std::size_t stackTop = GetWord(image, StackTopAt);
    const std::size_t playerSize = image.size();
    // Sized, then copied into: GCC 12 misreads an insert of one vector's
    // range into another here (-Wstringop-overread).
    image.resize(playerSize + events.size());
    std::copy(events.begin(), events.end(), image.begin() + static_cast<std::ptrdiff_t>(playerSize));
    if (container == Container::Com && ComOrigin + image.size() + StackReserve <= 0x10000)
        return {Container::Com, std::move(image)};
    std::vector<std::uint8_t> bytes = ExeHeader(image.size(), stackTop);
    const std::size_t headerSize = bytes.size();
    bytes.resize(headerSize + image.size());
    std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(headerSize));
    return {Container::Exe, std::move(bytes)};
}

std::optional<std::string> DosNameWarning(std::string_view fileName, Container container, std::string_view fallback) {
    const std::size_t dot = fileName.rfind('.');
    const std::string_view base = fileName.substr(0, dot);
    const std::string_view extension = dot == std::string_view::npos ? "" : fileName.substr(dot + 1);
    std::string why;
    if (const std::size_t at = fileName.find_first_not_of(DosNameCharacters + "."); at != std::string_view::npos)
        why = CharacterProblem(fileName[at]);
    else if (base.find('.') != std::string_view::npos)
        why = "its names hold one dot";
    else if (base.empty() || base.size() > 8 || extension.size() > 3)
        why = "its names are 1 to 8 characters, a dot and at most 3 more";
    else if (IsDevice(base))
        why = Upper(base) + " names a device there, whatever follows the dot";
    else if (Upper(extension) != "COM" && Upper(extension) != "EXE")
        why = "it runs programs named .COM or .EXE only";
    if (why.empty()) return std::nullopt;
    std::string name = DosBase(base);
    if (name.empty()) {
        const std::string_view tune = fallback.substr(fallback.find_last_of('/') + 1);
        name = DosBase(tune.substr(0, tune.rfind('.')));
    }
    if (name.empty()) name = "TUNE";
    if (IsDevice(name)) name = name.substr(0, 7) + "_";
    name += container == Container::Com ? ".COM" : ".EXE";
    return "DOS will not run '" + std::string(fileName) + "': " + why + "; name it " + name;
}

NamedProgram ProgramForFile(const ProgramSettings& settings, std::span<const std::uint8_t> events,
                            std::string_view fileName, bool nameSeen, std::string_view tuneName) {
    const bool wantsExe = Upper(fileName).ends_with(".EXE");
    NamedProgram out{BuildProgram(settings, events, wantsExe ? Container::Exe : Container::Com), {}};
    if (nameSeen)
        if (std::optional<std::string> warning = DosNameWarning(fileName, out.program.container, tuneName))
            out.warnings.push_back(std::move(*warning));
    if (out.program.container == Container::Exe && !wantsExe)
        out.warnings.push_back("the score does not fit a .COM: '" + std::string(fileName) +
                               "' is an .EXE program (DOS runs it by its header; better named .EXE)");
    return out;
}

}  // namespace exports::dos

/*
 * Keeps one table of export formats and answers lookups, help texts and error messages from it.
 * ChooseFormat picks a row by name or else by the path's extension, and the row carries the write
 * function to call. A new row therefore shows up in the messages without further edits.
 */
#include "export/exports.hpp"

#include <stdexcept>

#include "export/dos_program.hpp"
#include "export/dos_source.hpp"
#include "export/file_names.hpp"
#include "export/piano_roll.hpp"
#include "export/midi_output.hpp"

namespace exports {
namespace {

constexpr std::string_view DosExtensions[] = {".com", ".exe"};
constexpr std::string_view AsmExtensions[] = {".asm"};
constexpr std::string_view MidiExtensions[] = {".mid", ".midi"};

constexpr std::string_view PngExtensions[] = {".png"};
constexpr std::string_view SvgExtensions[] = {".svg"};
constexpr std::string_view PdfExtensions[] = {".pdf"};

// Extension lookup takes the first match in this order. A row's last value, where given, is the
// text flag; the others keep its default of false.
constexpr ExportFormat Table[] = {
    {"dos", DosExtensions, "a real-mode DOS program that plays the tune on the PC speaker", dos::WriteDosProgram},
    {"asm", AsmExtensions, "the DOS program as nasm source (the player and the score), or the score alone",
     dos::WriteDosSource, true},
    {"midi", MidiExtensions, "a Standard MIDI File: a track per voice, the pitches that sound, exact times", WriteMidi},
    {"png", PngExtensions, "a piano roll picture: time across, pitch up, a colour per voice", roll::WritePng},
    {"svg", SvgExtensions, "the piano roll as a vector picture (SVG)", roll::WriteSvg, true},
    {"pdf", PdfExtensions, "the piano roll as a PDF page", roll::WritePdf},
};

std::string Join(std::span<const std::string> items, std::string_view conjunction) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The conjunction takes the comma's place before the last item: three items read "a, b or
        // c", two "a or b", and one stands alone.
        if (i > 0) out += i + 1 == items.size() ? " " + std::string(conjunction) + " " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace

std::span<const ExportFormat> Formats() { return Table; }

// Case counts here, unlike in FormatFromPath: "DOS" finds nothing.
const ExportFormat* FormatFromName(std::string_view name) {
    for (const ExportFormat& f : Table)
        if (f.name == name) return &f;
    return nullptr;
}

const ExportFormat* FormatFromPath(std::string_view path) {
    // Cutting the directory off first matters for the length test below: "dir/.com" comes down to
    // ".com", which has no name before the extension and so matches nothing.
    const std::string base = Lower(BaseName(path));
    for (const ExportFormat& f : Table)
        for (std::string_view ext : f.extensions)
            if (base.size() > ext.size() && base.ends_with(ext)) return &f;
    return nullptr;
}

const ExportFormat& ChooseFormat(std::string_view path, std::optional<std::string_view> name) {
    // A given name decides alone: midi wins over a path ending in .com, and an unknown name throws
    // without trying the path.
    if (name) {
        if (const ExportFormat* f = FormatFromName(*name)) return *f;
        throw std::runtime_error("unknown export format '" + std::string(*name) + "': choose " + FormatNames("or"));
    }
    if (const ExportFormat* f = FormatFromPath(path)) return *f;
    std::vector<std::string> extensions;
    for (const ExportFormat& f : Table)
        for (std::string_view ext : f.extensions) extensions.emplace_back(ext);
    throw std::runtime_error("cannot tell the format of '" + std::string(path) + "': name it " +
                             Join(extensions, "or") + ", or give --format " + FormatNames("or"));
}

std::string FormatNames(std::string_view conjunction) {
    std::vector<std::string> names;
    for (const ExportFormat& f : Table) names.emplace_back(f.name);
    return Join(names, conjunction);
}

std::string FormatHelp() {
    std::string out;
    for (const ExportFormat& f : Table) {
        std::vector<std::string> extensions(f.extensions.begin(), f.extensions.end());
        // Each line starts with its own break, so the text can follow straight after a heading and
        // ends without one.
        out += "\n  " + std::string(f.name) + " (" + Join(extensions, "and") + "): " + std::string(f.summary);
    }
    return out;
}

}  // namespace exports

// speaker import: a MIDI file as a tune file (imports/midi/midi_import.hpp),
// or a ringtone, BASIC PLAY strings or ABC (imports/).
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "export/midi/midi_file.hpp"
#include "imports/midi/midi_import.hpp"
#include "export/output_file.hpp"
#include "imports/abc.hpp"
#include "imports/basic_play.hpp"
#include "imports/rtttl.hpp"
#include "imports/text_reader.hpp"
#include "music/music.hpp"
#include "tunefile/tune_file.hpp"
#include "synth/engines.hpp"

namespace cli {
namespace {

struct ImportOptions {
    std::string input;
    std::string output;  // empty: standard output
    std::string grid;  // empty: auto
    std::string format;  // empty: from the name, else the contents
    std::string voices;
    std::string engine;
    std::optional<std::uint32_t> tune;  // ABC: X:N
    bool concert = false;
    bool force = false;
    bool quiet = false;
};

// All of `path` ("-": standard input), stopping once past the cap: the
// reader refuses a file that long.
std::string ReadInput(const std::string& path) {
    const bool isStdin = path == "-";
    const std::string cannot = isStdin ? "cannot read the standard input" : "cannot read '" + path + "'";
    std::FILE* f = isStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error(cannot);
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while (bytes.size() <= exports::midi::MaxFileBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    const bool failed = std::ferror(f) != 0;
    if (!isStdin) std::fclose(f);
    if (failed) throw std::runtime_error(cannot);
    return bytes;
}

// What import writes must read as a tune without errors: where it would
// not, that is said in one line and nothing is written.
void CheckReadsBack(const std::string& sourceName, const std::string& tune) {
    const auto music = std::make_unique<music::Music>();
    const tunefile::Source source(sourceName + ".tune", tune);
    const tunefile::Result read = tunefile::ReadTune(source, *music);
    for (const tunefile::Diagnostic& d : read.diagnostics)
        if (d.severity == tunefile::Severity::Error)
            throw std::runtime_error(sourceName + ": cannot import it: the tune made from it has an error at line " +
                                     std::to_string(d.line) + ", column " + std::to_string(d.column) + " (" +
                                     d.message + ")");
}

void Emit(const ImportOptions& o, const std::string& tune) {
    if (o.output.empty() || o.output == "-") {
        std::fwrite(tune.data(), 1, tune.size(), stdout);
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the standard output");
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(tune.data());
    exports::WriteOutputFile(o.output, {data, tune.size()}, o.force);
}

enum class InputFormat { Midi, Rtttl, Play, Abc };

bool EndsWith(std::string name, std::string_view ext) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.ends_with(ext);
}

// --format, else the name's extension, else what the file holds.
InputFormat ChooseInputFormat(const ImportOptions& o, std::string_view bytes) {
    if (o.format == "midi") return InputFormat::Midi;
    if (o.format == "rtttl") return InputFormat::Rtttl;
    if (o.format == "play") return InputFormat::Play;
    if (o.format == "abc") return InputFormat::Abc;
    if (EndsWith(o.input, ".abc")) return InputFormat::Abc;
    if (EndsWith(o.input, ".txt"))  // a ringtone, PLAY statements or ABC saved as text
        return imports::LooksLikeRtttl(bytes) ? InputFormat::Rtttl
               : imports::LooksLikeAbc(bytes) ? InputFormat::Abc
               : imports::GuessPlayText(bytes) == imports::PlayText::Program ? InputFormat::Play
                                                                             : InputFormat::Rtttl;
    if (EndsWith(o.input, ".rtttl") || EndsWith(o.input, ".rtx")) return InputFormat::Rtttl;
    if (EndsWith(o.input, ".bas")) return InputFormat::Play;
    if (EndsWith(o.input, ".mid") || EndsWith(o.input, ".midi") || bytes.starts_with("MThd") || bytes.starts_with("RIFF"))
        return InputFormat::Midi;
    if (imports::LooksLikeRtttl(bytes)) return InputFormat::Rtttl;
    if (imports::LooksLikeAbc(bytes)) return InputFormat::Abc;
    if (imports::GuessPlayText(bytes) == imports::PlayText::Program) return InputFormat::Play;
    return InputFormat::Midi;
}

// A ringtone, PLAY strings or ABC: their problems as the tune reader says its
// own, FILE:LINE:COLUMN with the row and a caret. False for a MIDI file.
bool ImportText(const ImportOptions& o, const std::string& name, const std::string& bytes) {
    const InputFormat format = ChooseInputFormat(o, bytes);
    if (format == InputFormat::Midi) {
        if (o.tune) throw std::runtime_error("--tune applies to ABC files only");
        return false;
    }
    if (o.tune && format != InputFormat::Abc) throw std::runtime_error("--tune applies to ABC files only");
    if (!o.grid.empty() || !o.voices.empty())
        throw std::runtime_error(std::string(o.grid.empty() ? "--voices" : "--grid") + " applies to MIDI files only");
    const char* what = format == InputFormat::Rtttl ? "an RTTTL ringtone"
                       : format == InputFormat::Abc ? "ABC"
                                                    : "BASIC PLAY strings";
    if (bytes.size() > imports::MaxTextBytes)
        throw std::runtime_error(name + ": more than " + std::to_string(imports::MaxTextBytes >> 20) + " MiB, too long for " + what);
    std::string text = bytes;
    while (!text.empty() && text.back() == '\x1A') text.pop_back();  // DOS's end of file
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xFF && format == InputFormat::Play)
        throw std::runtime_error(name + ": a tokenized BASIC program, not text: save it from BASIC as text (SAVE \"NAME\",A)");
    for (char c : text)
        if (c == '\0' || (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f'))
            throw std::runtime_error(name + ": not text, so not " + std::string(what));
    const tunefile::Source source(name, std::move(text));
    imports::ImportSettings settings;
    settings.sourceName = name;
    if (!o.engine.empty()) settings.engine = synth::EngineFromName(o.engine);
    settings.concert = o.concert;
    imports::TextImport result;
    try {
        switch (format) {
            case InputFormat::Rtttl: result = imports::ImportRtttl(source, settings); break;
            case InputFormat::Abc: result = imports::ImportAbc(source, settings, o.tune); break;
            case InputFormat::Play:
                result = imports::ImportPlay(source,
                                             EndsWith(o.input, ".bas") ? imports::PlayText::Program
                                                                       : imports::GuessPlayText(source.text()),
                                             settings);
                break;
            case InputFormat::Midi: break;
        }
    } catch (const imports::NotTheFormat& e) {
        const bool guessed = o.format.empty() && format == InputFormat::Rtttl && EndsWith(o.input, ".txt");
        throw std::runtime_error(name + ": " + e.what() + (guessed ? "; for one PLAY string, give --format play" : ""));
    }
    std::size_t warnings = 0;
    for (const tunefile::Diagnostic& d : result.diagnostics) {
        if (d.severity == tunefile::Severity::Warning && (o.quiet || ++warnings > tunefile::MaxWarnings)) continue;
        if (d.line == 0) std::fprintf(stderr, "%s: warning: %s\n", name.c_str(), d.message.c_str());
        else std::fputs(tunefile::Format(source, d).c_str(), stderr);
    }
    if (warnings > tunefile::MaxWarnings)
        std::fprintf(stderr, "%s: warning: %zu more warnings are not shown\n", name.c_str(), warnings - tunefile::MaxWarnings);
    std::fflush(stderr);
    if (result.errors > 0)
        throw std::runtime_error(name + ": " + std::to_string(result.errors) + (result.errors == 1 ? " error" : " errors"));
    CheckReadsBack(name, result.tune);
    Emit(o, result.tune);
    return true;
}

void RunImport(const ImportOptions& o) {
    imports::midi::ImportSettings settings;
    settings.sourceName = o.input == "-" ? "<stdin>" : o.input;
    try {
        settings.grid = imports::midi::ParseGrid(o.grid.empty() ? "auto" : o.grid);
        if (!o.voices.empty()) settings.voices = imports::midi::ParsePartChoices(o.voices);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(e.what());
    }
    if (!o.engine.empty()) settings.engine = synth::EngineFromName(o.engine);
    settings.concert = o.concert;
    const std::string bytes = ReadInput(o.input);
    if (ImportText(o, settings.sourceName, bytes)) return;
    imports::midi::ImportResult result;
    try {
        result = imports::midi::ImportMidi(exports::midi::ReadFile(bytes), settings);
    } catch (const exports::midi::FormatError& e) {
        throw std::runtime_error(settings.sourceName + ": " + e.what());
    }
    CheckReadsBack(settings.sourceName, result.tune);
    if (!o.quiet)
        for (const std::string& w : result.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    if (o.output.empty() || o.output == "-") {
        std::fwrite(result.tune.data(), 1, result.tune.size(), stdout);
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the standard output");
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(result.tune.data());
    exports::WriteOutputFile(o.output, {data, result.tune.size()}, o.force);
}

}  // namespace

void AddImportCommand(CLI::App& app) {
    auto opt = std::make_shared<ImportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "import", "Turn a MIDI file, an RTTTL ringtone, BASIC PLAY strings or ABC into a tune file of up to three voices");
    cmd->add_option("file", opt->input,
                    "The MIDI file (.mid), ringtone (.rtttl, .txt), BASIC program (.bas), ABC file (.abc), or - for standard input")
        ->required();
    cmd->add_option("--format", opt->format,
                    "What the file holds: midi, rtttl, play (a BASIC program's PLAY statements, or one PLAY "
                    "string), or abc; default: from the name, else the contents")
        ->type_name("FORMAT")
        ->check(OneOf({"midi", "rtttl", "play", "abc"}, "a format"));
    cmd->add_option("--tune", opt->tune, "The tune of an ABC file to import, by its number (X:N); default: the first")
        ->type_name("N");
    cmd->add_option("-o,--output", opt->output, "The tune file to write (default: standard output)")
        ->type_name("FILE");
    cmd->add_option("--grid", opt->grid,
                    "Round times to 1/N of a quarter note (1/4: sixteenths), or auto: the coarsest grid that "
                    "fits every note exactly, else 1/4")
        ->type_name("1/N|auto");
    cmd->add_option("--voices", opt->voices,
                    "Up to three tracks (2 or t2) or channels (c1..c16), comma-separated: one voice each")
        ->type_name("LIST");
    cmd->add_option("--engine", opt->engine, "Engine of the tune: " + ListOf(EngineNames()) +
                                                 " (default: the file's own when speaker wrote it, else wave)")
        ->type_name("NAME")
        ->check(OneOf(EngineNames(), "an engine"));
    cmd->add_flag("--concert", opt->concert,
                  "Read notes by name (MIDI 69 is A of octave 4), not by the pitch that sounds nearest");
    cmd->add_flag("--force", opt->force, "Replace an existing file");
    cmd->add_flag("-q,--quiet", opt->quiet, "Print nothing but errors");
    cmd->callback([opt] { RunImport(*opt); });
}

}  // namespace cli

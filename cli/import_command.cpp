// speaker import: a MIDI file, a ringtone, BASIC PLAY strings or ABC as a
// tune file, through imports/file (the web page's import too); this file
// reads the input, prints what the import says and writes the tune.
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "export/midi/midi_file.hpp"
#include "export/output_file.hpp"
#include "imports/file/import_file.hpp"
#include "imports/midi/midi_import.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_file.hpp"

namespace cli {
namespace {

// Grid, voices and octaves stay as typed here; RunImport parses them, so their errors come from
// the import's own parsers and not from CLI11.
struct ImportOptions {
    std::string input;
    std::string output;  // empty: standard output
    std::string grid;  // empty: auto
    std::string format;  // empty: from the name, else the contents
    std::string voices;
    std::vector<std::string> octaves;  // each "1:-1" or a list "1:-1,3:+1"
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
    // Binary mode, since a MIDI file must arrive byte for byte.
    std::FILE* f = isStdin ? stdin : std::fopen(path.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error(cannot);
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    // The test is "<=", so an input of exactly the cap is read once more to see whether it goes
    // on. The result can exceed the cap by up to one buffer, which is enough for its length to
    // show that it is too long.
    while (bytes.size() <= exports::midi::MaxFileBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    // fread returns 0 at the end and on an error alike; only ferror tells them apart. It is asked
    // before fclose, after which the stream may not be used, and the throw waits until the file is
    // closed.
    const bool failed = std::ferror(f) != 0;
    if (!isStdin) std::fclose(f);
    if (failed) throw std::runtime_error(cannot);
    return bytes;
}

// No output name and "-" both mean standard output. A named file goes through WriteOutputFile,
// which is told whether --force was given.
void Emit(const ImportOptions& o, const std::string& tune) {
    if (o.output.empty() || o.output == "-") {
        std::fwrite(tune.data(), 1, tune.size(), stdout);
        // stdio buffers the text, so a full disk may show only when it is flushed.
        if (std::fflush(stdout) != 0) throw std::runtime_error("cannot write the standard output");
        return;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(tune.data());
    exports::WriteOutputFile(o.output, {data, tune.size()}, o.force);
}

// Goes from options to input to messages to output. Malformed options fail before the input is
// read, and the tune is written only once the import is known to have no errors.
void RunImport(const ImportOptions& o) {
    imports::file::Options options;
    options.format = o.format;
    options.tune = o.tune;
    try {
        options.grid = imports::midi::ParseGrid(o.grid.empty() ? "auto" : o.grid);
        // Records whether --grid was typed, since an explicit "auto" and a missing option parse to
        // the same grid.
        options.gridGiven = !o.grid.empty();
        if (!o.voices.empty()) options.voices = imports::midi::ParsePartChoices(o.voices);
        // Every item adds to the same options.octaves, so "--octave 1:-1 --octave 3:+1" and
        // "--octave 1:-1,3:+1" are both accepted.
        for (const std::string& item : o.octaves) imports::midi::ParseOctaveMoves(item, options.octaves);
    } catch (const std::invalid_argument& e) {
        // The parsers report bad text as invalid_argument; it is rethrown as the runtime_error
        // used for the other failures here, with the message unchanged.
        throw std::runtime_error(e.what());
    }
    // Left unset when --engine is missing, so the import can choose the engine.
    if (!o.engine.empty()) options.engine = synth::EngineFromName(o.engine);
    options.concert = o.concert;
    // The name is for messages only; ImportFile also gets the input as typed.
    const std::string name = o.input == "-" ? "<stdin>" : o.input;
    const std::string bytes = ReadInput(o.input);
    const imports::file::Imported result = imports::file::ImportFile(name, o.input, bytes, options);
    // A text import's warnings are capped as the tune reader caps its own;
    // a MIDI file's are summed up by kind already.
    const bool capped = result.format != imports::file::Format::Midi;
    std::size_t warnings = 0;
    for (const imports::file::Message& m : result.messages) {
        // Errors are always printed. The count rises only for warnings of a capped import that is
        // not quiet, because the conditions are tested left to right. Under --quiet or for MIDI it
        // stays 0, so the summary below is not printed either.
        if (m.severity == tunefile::Severity::Warning && (o.quiet || (capped && ++warnings > tunefile::MaxWarnings)))
            continue;
        std::fputs(m.block.c_str(), stderr);
    }
    // The count includes the warnings not shown: with three more than MaxWarnings, the loop prints
    // MaxWarnings of them and this line says 3.
    if (warnings > tunefile::MaxWarnings)
        std::fprintf(stderr, "%s: warning: %zu more warnings are not shown\n", name.c_str(), warnings - tunefile::MaxWarnings);
    std::fflush(stderr);
    // Comes after the messages, so the user sees each problem before the total, and before Emit,
    // so a failed import leaves no tune behind.
    if (result.errors > 0) throw std::runtime_error(result.ErrorCount(name));
    Emit(o, result.tune);
}

}  // namespace

// The options object is shared with the callback, which keeps it alive for CLI11's references once
// this function has returned.
void AddImportCommand(CLI::App& app) {
    auto opt = std::make_shared<ImportOptions>();
    CLI::App* cmd = app.add_subcommand(
        "import", "Turn a MIDI file, an RTTTL ringtone, BASIC PLAY strings or ABC into a tune file of up to three voices");
    cmd->add_option("file", opt->input,
                    "The MIDI file (.mid), ringtone (.rtttl), BASIC program (.bas) or ABC file (.abc), any of the last three "
                    "as .txt too, or - for standard input")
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
                    "MIDI files only: round times to 1/N of a quarter note (1/4: sixteenths), or auto: the "
                    "coarsest grid that fits every note exactly, else 1/4")
        ->type_name("1/N|auto");
    cmd->add_option("--voices", opt->voices,
                    "MIDI files only: up to three tracks (2 or t2) or channels (c1..c16), comma-separated: one "
                    "voice each (default: the melody, the bass and the most independent other part)")
        ->type_name("LIST");
    // CLI11 lets a vector option take all the values that follow it. With extra arguments off,
    // each --octave takes one, so in "--octave 1:-1 song.mid" the file name is still the
    // positional.
    cmd->add_option("--octave", opt->octaves,
                    "MIDI files only: move a voice by N whole octaves, -4 to 4, in place of the automatic move "
                    "of a part that leaves the speaker's range (0: where the file has it); repeat it, or give "
                    "a list: 1:-1,3:+1")
        ->type_name("VOICE:N")
        ->allow_extra_args(false);
    // The check admits only names from EngineNames(), so RunImport looks up the engine without
    // handling an unknown one.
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

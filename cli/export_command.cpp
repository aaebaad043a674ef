// speaker export: a tune written as something other than sound, in one of
// the formats of the export table (export/exports.hpp).
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/commands.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "export/exports.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

// CLI11 fills this while it parses the command line, and RunExport reads it afterwards. The empty
// strings stand for "not given", so RunExport can tell an omitted option from a typed one.
struct ExportCommandOptions {
    std::string tune;
    std::string output;
    std::string format;  // empty: from the file name
    std::string engine;  // empty: the tune's own
    double speed = 1.0;
    // Optional rather than a number with a special value, since each value from 0 to 65535 is a
    // tick length that may be asked for.
    std::optional<int> tick;
    bool force = false;
    bool quiet = false;
    // The dos, midi and picture options are bound straight into this struct and handed over whole,
    // whatever format is chosen.
    exports::ExportOptions formatOptions;
};

// "-o -" writes to standard output, as AtomicFile writes into any open
// descriptor: through its name, with no temporary and nothing to replace.
constexpr const char* StandardOutput = "/dev/stdout";

// The format is settled before the tune is read, then the tune is built with a recorder attached,
// and the format's own writer does the rest. Messages come last, from the report the writer
// returns.
void RunExport(const ExportCommandOptions& o) {
    // This comes first because Quiet() is asked further down, when the tune is loaded.
    SetQuiet(o.quiet);
    const bool toStandardOutput = o.output == "-";
    if (toStandardOutput && o.format.empty())
        throw std::runtime_error("-o -: standard output has no extension to tell the format by: give --format " +
                                 exports::FormatNames("or"));
    // From here on the writer sees only a path: "-o - --format midi" goes on as /dev/stdout with
    // the format midi.
    const std::string path = toStandardOutput ? StandardOutput : o.output;
    // An empty --format becomes nullopt, which leaves the choice to the path's extension. The
    // string_view looks into o.format, which outlives the call.
    const exports::ExportFormat& format =
        exports::ChooseFormat(path, o.format.empty() ? std::nullopt : std::optional<std::string_view>(o.format));
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // the notes as written, for the exports that show notes
    // The observer has to be in place before LoadTune, because notes are reported while the tune
    // is being built.
    music->SetNoteObserver(&placed);
    const tunefile::LoadedTune tune = tunefile::LoadTune(o.tune, *music, stderr, !Quiet());
    std::optional<std::uint16_t> tickLength = tune.tickLength;
    // --tick has to change two things together: the value passed on to the exporter and the one
    // held by the music. With only one set, they would disagree about the starting tick length.
    // The cast loses nothing, as the option's check keeps the number within 0 to 65535.
    if (o.tick) {
        tickLength = static_cast<std::uint16_t>(*o.tick);
        music->SetTickLength(*tickLength);
    }
    // EngineFromName is dereferenced without a test: the check on --engine has already limited the
    // name to those in EngineNames(). Any new caller must keep to that.
    const exports::ExportInput input{
        tune.name, *music, placed.notes(), o.engine.empty() ? tune.engine : *synth::EngineFromName(o.engine),
        tickLength, o.speed, o.formatOptions};
    exports::ExportReport report = format.write(input, {path, o.force});
    // A report that begins with "/dev/stdout" gets that prefix swapped for words the user knows.
    // The starts_with test keeps the replacement from cutting into a report that begins otherwise.
    if (toStandardOutput && report.wrote.starts_with(path)) report.wrote.replace(0, path.size(), "the standard output");
    for (const std::string& w : report.warnings) Warn(w);
    if (!report.wrote.empty()) Note("wrote " + report.wrote);
}

}  // namespace

// CLI11 keeps references to the fields of *opt and writes them during parsing, after this function
// has returned. The callback's copy of the shared_ptr is what keeps them alive until then.
void AddExportCommand(CLI::App& app) {
    auto opt = std::make_shared<ExportCommandOptions>();
    CLI::App* cmd = app.add_subcommand("export", "Write a tune as a program or file of another kind:" +
                                                     exports::FormatHelp());
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("-o,--output", opt->output,
                    "Output file; its extension names the format (-: standard output, with --format)")
        ->required();
    CLI::Option* format =
        cmd->add_option("--format", opt->format, "Format: " + exports::FormatNames("or") + " (default: from the file name)");
    // The accepted names are taken from the export table, so a format added there is accepted here
    // with no further change.
    std::vector<std::string> names;
    for (const exports::ExportFormat& f : exports::Formats()) names.emplace_back(f.name);
    format->type_name("FORMAT")->check(OneOf(names, "an export format"));
    cmd->add_option("--engine", opt->engine, "Engine: " + ListOf(EngineNames()) + " (default: the tune's own)")
        ->type_name("NAME")
        ->check(OneOf(EngineNames(), "an engine"));
    // The same checks, and so the same messages, as render's and play's.
    cmd->add_option("--speed", opt->speed, "Speed: 2 plays an octave higher and twice as fast")
        ->check(Number(0.01, 100));
    cmd->add_option("--tick", opt->tick, "Starting tick length instead of the tune's own (0 to 65535)")
        ->check(WholeNumber(0, 65535));
    cmd->add_flag("--force", opt->force, "Replace an existing file");
    cmd->add_flag("-q,--quiet", opt->quiet, "Print nothing but errors");

    // ---- dos ----
    cmd->add_flag("--calibrate", opt->formatOptions.dos.calibrate,
                  "dos: measure the CPU at start-up and play at the default rate (times --speed)");

    // ---- midi ----
    cmd->add_flag("--concert", opt->formatOptions.midi.concert,
                  "midi: the notes as named (octave 4 A is MIDI note 69), not the pitches that sound");

    // ---- png, svg, pdf ----
    exports::ExportOptions::Picture& picture = opt->formatOptions.picture;
    using Limits = exports::ExportOptions::Picture;
    cmd->add_option("--width", picture.width, "png, svg, pdf: picture width in pixels (default 1600, a page)")
        ->check(WholeNumber(Limits::MinWidth, Limits::MaxSide, "pixels"));
    cmd->add_option("--height", picture.height, "png, svg, pdf: picture height in pixels (default: from the notes)")
        ->check(WholeNumber(Limits::MinHeight, Limits::MaxSide, "pixels"));
    // 0 passes here and the picture refuses it: the scale must be above 0.
    cmd->add_option("--pixels-per-second", picture.pixelsPerSecond,
                    "png, svg, pdf: horizontal scale (default: the rows are filled, at least 60)")
        ->check(Number(0, Limits::MaxPixelsPerSecond));
    cmd->add_option("--from", picture.from, "png, svg, pdf: start the picture at this second")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    cmd->add_option("--to", picture.to, "png, svg, pdf: end the picture at this second")
        ->check(Number(0, MaxEndSeconds, "seconds"));

    // ---- (next export's options here) ----

    cmd->callback([opt] { RunExport(*opt); });
}

}  // namespace cli

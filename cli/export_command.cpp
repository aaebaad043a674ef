// speaker export: a tune written as something other than sound, in one of
// the formats of the export table (export/exports.hpp).
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.hpp"
#include "export/exports.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

struct ExportCommandOptions {
    std::string tune;
    std::string output;
    std::string format;  // empty: from the file name
    std::string engine;  // empty: the tune's own
    double speed = 1.0;
    std::optional<int> tick;
    bool force = false;
    bool quiet = false;
    exports::ExportOptions formatOptions;
};

void RunExport(const ExportCommandOptions& o) {
    const exports::ExportFormat& format =
        exports::ChooseFormat(o.output, o.format.empty() ? std::nullopt : std::optional<std::string_view>(o.format));
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // the notes as written, for the exports that show notes
    music->SetNoteObserver(&placed);
    const tunefile::LoadedTune tune = tunefile::LoadTune(o.tune, *music);
    std::optional<std::uint16_t> tickLength = tune.tickLength;
    if (o.tick) {
        tickLength = static_cast<std::uint16_t>(*o.tick);
        music->SetTickLength(*tickLength);
    }
    const exports::ExportInput input{
        tune.name, *music, o.engine.empty() ? tune.engine : *synth::EngineFromName(o.engine), tickLength, o.speed,
        o.formatOptions};
    const exports::ExportReport report = format.write(input, {o.output, o.force});
    if (o.quiet) return;
    for (const std::string& w : report.warnings) std::fprintf(stderr, "speaker: warning: %s\n", w.c_str());
    if (!report.wrote.empty()) std::fprintf(stderr, "speaker: wrote %s\n", report.wrote.c_str());
}

}  // namespace

void AddExportCommand(CLI::App& app) {
    auto opt = std::make_shared<ExportCommandOptions>();
    CLI::App* cmd = app.add_subcommand("export", "Write a tune as a program or file of another kind:" +
                                                     exports::FormatHelp());
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("-o,--output", opt->output, "Output file; its extension names the format")->required();
    CLI::Option* format =
        cmd->add_option("--format", opt->format, "Format: " + exports::FormatNames("or") + " (default: from the file name)");
    std::vector<std::string> names;
    for (const exports::ExportFormat& f : exports::Formats()) names.emplace_back(f.name);
    format->check(CLI::IsMember(names));
    cmd->add_option("--engine", opt->engine, "Engine: wave or pulse (default: the tune's own)")
        ->check(CLI::IsMember({"wave", "pulse"}));
    cmd->add_option("--speed", opt->speed, "Speed: 2 plays an octave higher and twice as fast")
        ->check(CLI::Range(0.01, 100.0));
    cmd->add_option("--tick", opt->tick, "Starting tick length instead of the tune's own (0 to 65535)")
        ->check(CLI::Range(0, 65535));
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
    cmd->add_option("--width", picture.width, "png, svg, pdf: picture width in pixels (default 1600, a page)");
    cmd->add_option("--height", picture.height, "png, svg, pdf: picture height in pixels (default: from the notes)");
    cmd->add_option("--pixels-per-second", picture.pixelsPerSecond,
                    "png, svg, pdf: horizontal scale (default: the rows are filled, at least 60)");
    cmd->add_option("--from", picture.from, "png, svg, pdf: start the picture at this second")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--to", picture.to, "png, svg, pdf: end the picture at this second")
        ->check(CLI::NonNegativeNumber);

    // ---- (next export's options here) ----

    cmd->callback([opt] { RunExport(*opt); });
}

}  // namespace cli

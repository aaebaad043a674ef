// speaker export: a tune written as something other than sound, in one of
// the formats of the export table (export/exports.hpp).
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/output_names.hpp"
#include "export/exports.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

// CLI11 writes the parsed values straight into these members, so the object has to outlive the
// parse. An empty string or an empty optional means the option was not given, and RunExport then
// falls back to the tune or the file name.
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

// "-o -" writes to standard output, as AtomicFile writes into any open
// descriptor: through its name, with no temporary and nothing to replace.
constexpr const char* StandardOutput = "/dev/stdout";

// The checks on the output and its format come before the tune is loaded, so a bad command line
// fails without reading or writing anything. SetQuiet comes first because the load below already
// asks Quiet() how much to say.
void RunExport(const ExportCommandOptions& o) {
    SetQuiet(o.quiet);
    const bool toStandardOutput = o.output == "-";
    // From here on the path is /dev/stdout, which has no extension, so without --format nothing
    // could choose a format.
    if (toStandardOutput && o.format.empty())
        throw std::runtime_error("-o -: standard output has no extension to tell the format by: give --format " +
                                 exports::FormatNames("or"));
    // The messages keep using o.output, what the user typed; only the code that chooses the format
    // and writes the file sees the device name.
    const std::string path = toStandardOutput ? StandardOutput : o.output;
    // An empty --format is passed as no value, which leaves the choice to the path. The view
    // points into o.format and needs to last only for this call.
    const exports::ExportFormat& format =
        exports::ChooseFormat(path, o.format.empty() ? std::nullopt : std::optional<std::string_view>(o.format));
    // Text formats may go to a terminal; the others are refused here, before the tune is built.
    if (!format.text && IsTerminal(o.output))
        throw std::runtime_error("-o " + o.output + ": " + (toStandardOutput ? "standard output" : "that") +
                                 " is a terminal, and the " + std::string(format.name) +
                                 " format is not text: pipe it into a program or give -o a file name");
    // The recorder must be attached before LoadTune, because loading is what fills the music.
    // Attached later, it would miss the notes and placed.notes() would have nothing to give the
    // exporters.
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // the notes as written, for the exports that show notes
    music->SetNoteObserver(&placed);
    const tunefile::LoadedTune tune = tunefile::LoadTune(o.tune, *music, stderr, !Quiet(), PlayedWith(o.engine, o.tick));
    // Needs the loaded tune, whose name and own tick length it takes together with --tick. The
    // result may be empty, and the exporter gets it in that form.
    const std::optional<std::uint16_t> tickLength = ApplyTick(o.tick, *music, tune.name, tune.tickLength);
    // A given --engine wins over the tune's own. The lookup is dereferenced without a test, which
    // relies on the OneOf check in AddExportCommand letting through only names from EngineNames().
    const exports::ExportInput input{
        tune.name, *music, placed.notes(), o.engine.empty() ? tune.engine : *synth::EngineFromName(o.engine),
        tickLength, o.speed, o.formatOptions};
    exports::ExportReport report = format.write(input, {path, o.force});
    // The report names the file it was given, which here would be the device. Only that prefix is
    // swapped, so "/dev/stdout (2 pages)" would become "the standard output (2 pages)" and the
    // rest of the text stays.
    if (toStandardOutput && report.wrote.starts_with(path)) report.wrote.replace(0, path.size(), "the standard output");
    for (const std::string& w : report.warnings) Warn(w);
    if (!report.wrote.empty()) Note("wrote " + report.wrote);
}

// Options that only some formats take, given for another: refused, as
// render refuses --quality for WAV.
struct FormatOnly {
    // The option pointers are not owned: they belong to the CLI::App and are valid while it lives.
    // Help() and the refusal in RefuseOtherFormats both read `formats`, so the help text and the
    // check cannot drift apart.
    std::vector<std::string> formats;
    std::vector<const CLI::Option*> options;
    std::string Help(const std::string& text) const { return ListOf(formats, "and") + ": " + text; }
};

// Chooses the format by the same rule as RunExport, then looks for options of groups that do not
// list it. With --format svg, the picture group is skipped, so --width passes, while --calibrate
// belongs to a group of dos and asm and throws if it was given.
void RefuseOtherFormats(const std::vector<FormatOnly>& groups, const ExportCommandOptions& o) {
    if (o.output == "-" && o.format.empty()) return;  // RunExport says what -o - needs
    const exports::ExportFormat& format =
        exports::ChooseFormat(o.output, o.format.empty() ? std::nullopt : std::optional<std::string_view>(o.format));
    for (const FormatOnly& group : groups) {
        if (std::find(group.formats.begin(), group.formats.end(), format.name) != group.formats.end()) continue;
        // count() tells whether the option was on the command line, so one given with its default
        // value is refused as well.
        for (const CLI::Option* option : group.options)
            if (option->count() > 0)
                throw std::runtime_error(option->get_name() + " applies to " + ListOf(group.formats, "and") +
                                         ", not to " + std::string(format.name));
    }
}

}  // namespace

// Registers the options and binds them to one shared options object. CLI11 keeps references to its
// members after this function returns; the copy of the shared_ptr in the callback is what keeps
// them valid.
void AddExportCommand(CLI::App& app) {
    auto opt = std::make_shared<ExportCommandOptions>();
    CLI::App* cmd = app.add_subcommand("export", "Write a tune as a program or file of another kind:" +
                                                     exports::FormatHelp());
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("-o,--output", opt->output,
                    "Output file; its extension names the format (-: standard output, with --format)")
        ->type_name("FILE")
        ->required();
    CLI::Option* format =
        cmd->add_option("--format", opt->format, "Format: " + exports::FormatNames("or") + " (default: from the file name)");
    // The accepted names come from the export table itself, so a format added there is accepted
    // here, while its own options still need a group below.
    std::vector<std::string> names;
    for (const exports::ExportFormat& f : exports::Formats()) names.emplace_back(f.name);
    format->type_name("FORMAT")->check(OneOf(names, "an export format"));
    cmd->add_option("--engine", opt->engine, "Engine: " + ListOf(EngineNames()) + " (default: the tune's own)")
        ->type_name("NAME")
        ->check(OneOf(EngineNames(), "an engine"));
    // The same checks, and so the same messages, as render's and play's.
    cmd->add_option("--speed", opt->speed, "Speed: 2 plays an octave higher and twice as fast")
        ->type_name("FACTOR")
        ->check(Number(0.01, 100));
    AddTickOption(cmd, opt->tick);
    cmd->add_flag("--force", opt->force, "Replace an existing file");
    cmd->add_flag("-q,--quiet", opt->quiet, "Print nothing but errors");
    // Shared with the callback for the same reason as the options, and filled below, before any
    // parsing starts.
    auto formatOnly = std::make_shared<std::vector<FormatOnly>>();

    // ---- dos ----
    FormatOnly dos{{"dos", "asm"}, {}};
    dos.options.push_back(cmd->add_flag("--calibrate", opt->formatOptions.dos.calibrate,
                                        dos.Help("measure the CPU at start-up and play at the default rate (times "
                                                 "--speed)")));
    // push_back copies the group, so its options must be in it by now. One added to `dos` after
    // this line would never be checked.
    formatOnly->push_back(dos);
    // A second group, because this flag is narrower than --calibrate: with --format dos the group
    // above is skipped, but this one still refuses --score-only.
    FormatOnly asmSource{{"asm"}, {}};
    asmSource.options.push_back(cmd->add_flag("--score-only", opt->formatOptions.dos.scoreOnly,
                                              asmSource.Help("the score alone, without the player")));
    formatOnly->push_back(asmSource);

    // ---- midi ----
    FormatOnly midi{{"midi"}, {}};
    midi.options.push_back(cmd->add_flag("--concert", opt->formatOptions.midi.concert,
                                         midi.Help("the notes as named (octave 4 A is MIDI note 69), not the "
                                                   "pitches that sound")));
    formatOnly->push_back(midi);

    // ---- png, svg, pdf ----
    exports::ExportOptions::Picture& picture = opt->formatOptions.picture;
    using Limits = exports::ExportOptions::Picture;
    // One group for the three picture formats, whose options all write into the same Picture. The
    // checks on sizes take their limits from that type, so the bounds are not repeated here.
    FormatOnly pictures{{"png", "svg", "pdf"}, {}};
    pictures.options.push_back(
        cmd->add_option("--width", picture.width, pictures.Help("picture width in pixels (default 1600, a page)"))
            ->type_name("PIXELS")
            ->check(WholeNumber(Limits::MinWidth, Limits::MaxSide, "pixels")));
    pictures.options.push_back(
        cmd->add_option("--height", picture.height, pictures.Help("picture height in pixels (default: from the notes)"))
            ->type_name("PIXELS")
            ->check(WholeNumber(Limits::MinHeight, Limits::MaxSide, "pixels")));
    // 0 passes here and the picture refuses it: the scale must be above 0.
    pictures.options.push_back(
        cmd->add_option("--pixels-per-second", picture.pixelsPerSecond,
                        pictures.Help("horizontal scale (default: the rows are filled, at least 60)"))
            ->type_name("N")
            ->check(Number(0, Limits::MaxPixelsPerSecond)));
    // The section, named as play's and render's; --from and --to, its first
    // names, still work.
    pictures.options.push_back(
        cmd->add_option("--start-time,--from", picture.from, pictures.Help("start the picture this many seconds in"))
            ->type_name("SECONDS")
            ->check(Number(0, MaxEndSeconds, "seconds")));
    pictures.options.push_back(
        cmd->add_option("--end-time,--to", picture.to, pictures.Help("end the picture this many seconds in"))
            ->type_name("SECONDS")
            ->check(Number(0, MaxEndSeconds, "seconds")));
    formatOnly->push_back(pictures);

    // ---- (next export's options here) ----

    cmd->callback([opt, formatOnly] {
        // Runs after parsing, when the counts are final, and before RunExport, so a misplaced
        // option is reported before any tune is read or file written.
        RefuseOtherFormats(*formatOnly, *opt);
        RunExport(*opt);
    });
}

}  // namespace cli

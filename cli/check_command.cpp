// speaker check: reads and builds tunes and reports every problem like a
// compiler, on standard error, then a count for each tune; exit status 1
// when any tune has an error.
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "tunefile/tune_file.hpp"
#include "tunefile/tune_source.hpp"
#include "tunes/tunes.hpp"

namespace cli {
namespace {

struct CheckOptions {
    std::vector<std::string> tunes;
    std::optional<int> tick;  // none: the tune's own
};

bool CheckOne(const std::string& name, std::optional<int> tick) {
    auto music = std::make_unique<music::Music>();
    if (const tunes::Tune* tune = tunes::FindTune(name)) {
        // A built-in tune is clean, but for what another tick length plays.
        tunefile::LoadTune(name, *music);
        const tunefile::Result warned = tunefile::WarnOfBuiltIn(*tune, music->score(), PlayedWith("", tick), stderr);
        ApplyTick(tick, *music, name, std::nullopt);
        Note(std::string(tune->name) + ": " + tunefile::CountProblems(warned));
        return true;
    }
    const tunefile::FileTune file = tunefile::ReadTuneFile(name, *music, PlayedWith("", tick));
    for (const tunefile::Diagnostic& d : file.result.diagnostics)
        std::fputs(tunefile::Format(file.source, d).c_str(), stderr);
    std::fflush(stderr);
    if (file.result.ok()) ApplyTick(tick, *music, name, std::nullopt);
    Note(file.source.name() + ": " + tunefile::CountProblems(file.result));
    return file.result.ok();
}

void RunCheck(const CheckOptions& o) {
    const std::vector<std::string>& names = o.tunes;
    tunefile::RefuseStandardInputTwice(names);
    // A mistyped name is a mistake on the command line, said as every
    // command says it, before any tune is read.
    for (const std::string& name : names)
        if (const std::optional<std::string> unknown = tunefile::UnknownTune(name)) throw std::runtime_error(*unknown);
    bool ok = true;
    for (const std::string& name : names) ok = CheckOne(name, o.tick) && ok;
    if (!ok) throw Told();  // the reports and counts say it all
}

}  // namespace

void AddCheckCommand(CLI::App& app) {
    auto opt = std::make_shared<CheckOptions>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Read and build tunes; report each problem as FILE:LINE:COLUMN with the row and a caret, then "
                 "a count for each tune");
    cmd->add_option("tunes", opt->tunes, "Built-in tunes (" + tunefile::BuiltInNames() +
                                         "), .tune files, or - for a tune file on standard input")
        ->required();
    AddTickOption(cmd, opt->tick);
    cmd->callback([opt] { RunCheck(*opt); });
}

}  // namespace cli

// speaker check: reads and builds tune files and reports every problem like
// a compiler; exit status 1 when any file has an error.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "tunefile/tune_file.hpp"

namespace cli {
namespace {

bool CheckFile(const std::string& path) {
    auto music = std::make_unique<music::Music>();
    const tunefile::FileTune file = tunefile::ReadTuneFile(path, *music);
    for (const tunefile::Diagnostic& d : file.result.diagnostics)
        std::fputs(tunefile::Format(file.source, d).c_str(), stdout);
    return file.result.ok();
}

void RunCheck(const std::vector<std::string>& files) {
    bool ok = true;
    for (const std::string& f : files) ok = CheckFile(f) && ok;
    std::fflush(stdout);
    if (!ok) throw CLI::RuntimeError(1);  // the reports say it all
}

}  // namespace

void AddCheckCommand(CLI::App& app) {
    auto files = std::make_shared<std::vector<std::string>>();
    CLI::App* cmd = app.add_subcommand(
        "check", "Read and build tune files; report each problem as FILE:LINE:COLUMN with the row and a caret");
    cmd->add_option("files", *files, "Tune files; - for standard input")->required();
    cmd->callback([files] { RunCheck(*files); });
}

}  // namespace cli

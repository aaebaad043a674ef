#pragma once
// Each subcommand of `speaker` lives in its own file and registers itself here.
#include <CLI/CLI.hpp>

namespace cli {

void AddScoreCommand(CLI::App& app);
void AddTraceCommand(CLI::App& app);

}  // namespace cli

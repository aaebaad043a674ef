#pragma once
// Each subcommand of `speaker` lives in its own file and registers itself here.
#include <CLI/CLI.hpp>

namespace cli {

void AddScoreCommand(CLI::App& app);
void AddCheckCommand(CLI::App& app);
void AddTraceCommand(CLI::App& app);
void AddPlayCommands(CLI::App& app);  // play and render
void AddExportCommand(CLI::App& app);
void AddInfoCommands(CLI::App& app);  // info and list
void AddImportCommand(CLI::App& app);

}  // namespace cli

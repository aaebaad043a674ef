// speaker: plays, renders, inspects and writes PC-speaker tunes.
#include <cstdio>
#include <exception>

#include "cli/commands.hpp"
#include "cli/stop_signal.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Plays, renders and inspects PC-speaker tunes.", "speaker"};
    app.set_version_flag("--version", "speaker " SPEAKER_VERSION);
    app.require_subcommand(1);
    cli::AddScoreCommand(app);
    cli::AddCheckCommand(app);
    cli::AddTraceCommand(app);
    cli::AddPlayCommands(app);
    cli::AddExportCommand(app);
    cli::AddInfoCommands(app);
    cli::AddImportCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 1;
    } catch (const cli::Interrupted&) {
        return 130;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "speaker: %s\n", e.what());
        return 1;
    }
    return 0;
}

// speaker: plays, renders, inspects and writes PC-speaker tunes.
#include <cstdio>
#include <exception>
#include <memory>

#include "audio/output/library_versions.hpp"
#include "cli/commands.hpp"
#include "cli/help_format.hpp"
#include "cli/messages.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Plays, renders and inspects PC-speaker tunes.", "speaker"};
    app.set_version_flag("--version", [] {
        std::string text = "speaker " SPEAKER_VERSION "\n";
        for (const audio::output::LibraryVersion& v : audio::output::SoundLibraryVersions())
            text += (text.back() == '\n' ? "" : ", ") + v.name + " " + v.version;
        return text;
    }, "Show the version of speaker and of the sound libraries it runs with");
    app.require_subcommand(1);
    app.formatter(std::make_shared<cli::HelpFormatter>());  // the subcommands take it as they are added
    cli::AddScoreCommand(app);
    cli::AddCheckCommand(app);
    cli::AddTraceCommand(app);
    cli::AddPlayCommands(app);
    cli::AddExportCommand(app);
    cli::AddInfoCommands(app);
    cli::AddImportCommand(app);
    // speaker --help lists every exit status, a subcommand's help its own,
    // after whatever else the subcommand tells there (play's keys).
    app.footer(cli::ExitStatusHelp());
    for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        sub->footer((sub->get_footer().empty() ? "" : sub->get_footer() + "\n") + cli::ExitStatusHelp(sub->get_name()));
    // Every error, whatever raised it, leaves through ExitWith: one line and
    // the exit status of its kind.
    try {
        app.parse(argc, argv);
        cli::FinishStandardOutput();
    } catch (...) {
        return cli::ExitWith(app, std::current_exception(), argc, argv);
    }
    return 0;
}

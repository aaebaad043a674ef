// speaker: plays, renders, inspects and writes PC-speaker tunes.
#include <array>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "audio/output/library_versions.hpp"
#include "cli/commands.hpp"
#include "cli/help_format.hpp"
#include "cli/messages.hpp"

namespace {

// The subcommands, by the function that adds each file's.
struct CommandRow {
    std::array<std::string_view, 2> names;  // the second empty for a file of one
    void (*add)(CLI::App&);
};
constexpr std::array<CommandRow, 7> Commands{{
    {{"score", ""}, cli::AddScoreCommand},
    {{"check", ""}, cli::AddCheckCommand},
    {{"trace", ""}, cli::AddTraceCommand},
    {{"play", "render"}, cli::AddPlayCommands},
    {{"export", ""}, cli::AddExportCommand},
    {{"info", "list"}, cli::AddInfoCommands},
    {{"import", ""}, cli::AddImportCommand},
}};

constexpr const char* Description = "Plays, renders and inspects PC-speaker tunes.";

bool Names(const CommandRow& row, std::string_view name) {
    return !name.empty() && (row.names[0] == name || row.names[1] == name);
}

// The subcommand the command line names: its first word that is not an
// option (the top level's own options take no values); empty when none
// does or the word names no subcommand.
std::string_view NamedCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word.starts_with('-')) continue;
        for (const CommandRow& row : Commands)
            if (Names(row, word)) return word;
        return {};
    }
    return {};
}

// The whole command line, or, with `only`, the options of that subcommand
// alone and the others by name: adding every subcommand's options costs
// more at each start than most commands' own work, and a command that
// parses needs only its own.
void Build(CLI::App& app, std::string_view only) {
    app.set_version_flag("--version", [] {
        std::string text = "speaker " SPEAKER_VERSION "\n";
        for (const audio::output::LibraryVersion& v : audio::output::SoundLibraryVersions())
            text += (text.back() == '\n' ? "" : ", ") + v.name + " " + v.version;
        return text;
    }, "Show the version of speaker and of the sound libraries it runs with");
    app.require_subcommand(1);
    app.formatter(std::make_shared<cli::HelpFormatter>());  // the subcommands take it as they are added
    for (const CommandRow& row : Commands) {
        if (only.empty() || Names(row, only)) {
            row.add(app);
        } else {
            for (std::string_view name : row.names)
                if (!name.empty()) app.add_subcommand(std::string(name));
        }
    }
}

bool IsParseError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CLI::Success&) {
        return false;
    } catch (const CLI::ParseError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view named = NamedCommand(argc, argv);
    CLI::App app{Description, "speaker"};
    Build(app, named);
    // Every error, whatever raised it, leaves through ExitWith: one line and
    // the exit status of its kind.
    try {
        app.parse(argc, argv);
        cli::FinishStandardOutput();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (named.empty() || !IsParseError(error)) return cli::ExitWith(app, error, argc, argv);
        // A mistake in the command line is told against all of it (an option
        // another subcommand takes, the nearest name): parsing stops before
        // any command runs, so it is parsed again with everything.
        CLI::App full{Description, "speaker"};
        Build(full, {});
        try {
            full.parse(argc, argv);
            cli::FinishStandardOutput();
        } catch (...) {
            return cli::ExitWith(full, std::current_exception(), argc, argv);
        }
    }
    return 0;
}

#pragma once
// What speaker says besides its output, and how it ends. Every message is one
// line on standard error beginning "speaker: "; errors always show, warnings
// and notes not under -q. Errors reach main as exceptions and leave through
// one funnel (ExitWith), which prints them and picks the exit status.
#include <stdexcept>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace cli {

// The exit statuses, one row each: main returns them, speaker --help lists
// them in these words.
enum class Exit { Done, Failed, NoSoundDevice, Interrupted };

struct ExitInfo {
    Exit exit;
    int status;
    std::string_view meaning;
};

inline constexpr std::string_view FailedMeaning =
    "an error, told in one line: bad options, an unknown tune, a tune with errors, a file that cannot be read or "
    "written";

inline constexpr ExitInfo Exits[] = {
    {Exit::Done, 0, "done (check: no tune has an error)"},
    {Exit::Failed, 1, FailedMeaning},
    {Exit::NoSoundDevice, 69, "play: no sound device to play on (render works without one)"},
    {Exit::Interrupted, 130, "Ctrl-C: the sound ends cleanly and speaker dies by the signal, which a shell "
                             "shows as 130 (SIGTERM: 143)"},
};

// The statuses a subcommand's --help lists, in its own words: for each
// status, the first row naming the subcommand, or "*" for every one; a
// status no row gives is not one the subcommand ends with.
struct CommandExit {
    std::string_view command;
    Exit exit;
    std::string_view meaning;
};

inline constexpr CommandExit CommandExits[] = {
    {"check", Exit::Done, "no tune has an error"},
    {"*", Exit::Done, "done"},
    {"*", Exit::Failed, FailedMeaning},
    {"play", Exit::NoSoundDevice, "no sound device to play on (render works without one)"},
    {"play", Exit::Interrupted, "Ctrl-C: the sound fades out over 10 ms and speaker dies by the signal, which a "
                                "shell shows as 130 (SIGTERM: 143); a second Ctrl-C ends it at once"},
    {"render", Exit::Interrupted, "Ctrl-C: the render stops, leaving no file, and speaker dies by the signal, "
                                  "which a shell shows as 130 (SIGTERM: 143)"},
};

int StatusOf(Exit exit);
// The footer of speaker --help (every status), or of `command`'s (its own).
std::string ExitStatusHelp(std::string_view command = "");

// (A command stopped by a signal throws Interrupted, stop_signal.hpp.)
// No sound device could be opened: exit 69.
struct NoSoundDevice : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The failure is told already (check's reports): exit 1 without a message.
struct Told : std::runtime_error {
    Told() : std::runtime_error("told") {}
};

// -q: warnings and notes are not shown.
void SetQuiet(bool quiet);
bool Quiet();
// "speaker: warning: TEXT", unless quiet.
void Warn(const std::string& text);
// "speaker: TEXT", unless quiet: what was done ("wrote solo.wav ...").
void Note(const std::string& text);
// "speaker: TEXT", even under -q: an error the command goes on after (a
// watched tune saved with errors).
void Tell(const std::string& text);
// "speaker: TEXT\n" as those write it, for a message shown elsewhere (play
// --watch's, in the view or between the runs of sound).
std::string MessageLine(const std::string& text);

// Standard output is complete: flushes it, and throws std::runtime_error
// if any of it could not be written (a full disk), so that a command whose
// output is lost fails.
void FinishStandardOutput();

// The funnel: prints what the exception says and returns the exit status;
// CLI11's parse errors become plain one-line messages. Help and --version
// are printed to standard output and return 0. A stop by a signal ends the
// process by that signal (EndBySignal).
int ExitWith(const CLI::App& app, std::exception_ptr error, int argc, char** argv);

}  // namespace cli

/*
 * Turns whatever ended a command into one line on standard error and an exit status. ExitWith
 * rethrows the exception it is handed and sorts it by type; parse errors go through
 * ParseErrorMessage, which picks apart CLI11's English text, so the library's wording acts as an
 * input here. StatusOf and the help footer both read the Exits table. The quiet flag holds back
 * Warn and Note, while errors go straight to Say and show regardless.
 */
#include "cli/messages.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/stop_signal.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

bool quiet = false;

void Say(const std::string& text) {
    // The text is passed as an argument, not as the format, so a percent sign in a file name or
    // option prints as it is.
    std::fprintf(stderr, "speaker: %s\n", text.c_str());
    std::fflush(stderr);
}

std::vector<std::string> SubcommandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // A filter that accepts everything makes CLI11 list the subcommands that are defined; called
    // without one, as in Where, it gives those parsed from the command line.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        names.push_back(sub->get_name());
    return names;
}

// The subcommand the error arose in, "" for speaker itself.
std::string Where(const CLI::App& app) {
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return parsed.empty() ? std::string() : parsed.back()->get_name();
}

std::string In(const std::string& where, const std::string& text) {
    return where.empty() ? text : where + ": " + text;
}

// What follows "NAME: " in CLI11's message, or the whole message.
std::string After(const std::string& message, const std::string& separator) {
    // Splits at the first separator, so later ones stay in the result: "a: b: c" gives "b: c".
    const std::size_t at = message.find(separator);
    return at == std::string::npos ? message : message.substr(at + separator.size());
}
std::string Before(const std::string& message, const std::string& separator) {
    const std::size_t at = message.find(separator);
    // Unlike After, a missing separator gives "", which callers test for to fall back on the whole
    // message.
    return at == std::string::npos ? std::string() : message.substr(0, at);
}

// A lone "-" is an ordinary argument, since it names standard input; "-o" is an option.
bool StartsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// By type, not by get_name(): CLI11 gives some errors the subcommand's name.
template <class Error>
bool Is(const CLI::ParseError& e) {
    return dynamic_cast<const Error*>(&e) != nullptr;
}

// CLI11's parse errors as plain one-line messages (without the "speaker: "
// prefix); argv is the command line as given, for naming an unknown
// subcommand.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    const std::string message = e.what();
    const std::string where = Where(app);
    const std::vector<std::string> subcommands = SubcommandNames(app);
    if (Is<CLI::RequiredError>(e)) {
        if (message.starts_with("A subcommand")) {
            // speaker's own options take no values: the first word is the subcommand.
            for (int i = 1; i < argc; ++i) {
                // Both branches return, so argv[1] alone decides: "foo" is reported as no
                // subcommand, "-x" as an unknown option. Only a bare "speaker" gets past the loop.
                const std::string arg = argv[i];
                if (!StartsOption(arg)) return "'" + arg + "' is not a subcommand: give " + ListOf(subcommands);
                return "unknown option '" + arg + "': speaker's own are --help and --version; give a subcommand: " +
                       ListOf(subcommands);
            }
            return "give a subcommand: " + ListOf(subcommands) + " (speaker --help says what each does)";
        }
        // "--output is required" gives "--output"; a message worded otherwise gives "" and is
        // shown whole below.
        const std::string what = Before(message, " is required");
        if (what == "tune" || what == "tunes")
            return In(where, "name a tune: a built-in one (" + tunefile::BuiltInNames() +
                                 "), a .tune file, or - for standard input");
        if (what == "--output") return In(where, "give -o FILE, or -o - for raw samples on standard output");
        return In(where, (what.empty() ? message : what + " is missing"));
    }
    if (Is<CLI::ExtrasError>(e)) {
        const std::string args = After(message, ": ");
        // Only the first leftover is named: "foo bar" gives "foo". With no space, find returns
        // npos and substr takes the whole text.
        const std::string first = args.substr(0, args.find(' '));
        if (where.empty() && !StartsOption(first))
            return "'" + first + "' is not a subcommand: give " + ListOf(subcommands);
        if (StartsOption(first)) return In(where, "unknown option '" + first + "'");
        return In(where, "unexpected argument '" + first + "'");
    }
    if (Is<CLI::ArgumentMismatch>(e)) {
        const std::string option = Before(message, ": ");
        // The ending tells a missing value from other mismatches, which keep CLI11's own wording.
        if (!option.empty() && message.ends_with("missing")) return option + " needs a value";
        return In(where, message);
    }
    if (Is<CLI::ConversionError>(e)) {
        const std::string option = Before(message, ": ");
        if (!option.empty() && (message.ends_with("for a flag") || message.ends_with("or a number")))
            return option + " takes no value";
        return In(where, message);
    }
    return message;  // ValidationError: "--speed: 'abc' is not a number", from the checks in options.hpp
}

}  // namespace

int StatusOf(Exit exit) {
    for (const ExitInfo& e : Exits)
        if (e.exit == exit) return e.status;
    // Reached only by a value without a row in Exits; it counts as a failure.
    return 1;
}

std::string ExitStatusHelp() {
    constexpr std::size_t Width = 80, Indent = 7;
    std::string text = "Exit status:\n";
    for (const ExitInfo& e : Exits) {
        char code[16];
        // Two spaces and a number padded to five columns fill exactly Indent characters, so the
        // meaning starts in the same column as its wrapped lines.
        std::snprintf(code, sizeof code, "  %-*d", static_cast<int>(Indent - 2), e.status);
        std::string line = code;
        std::size_t at = 0;
        const std::string meaning(e.meaning);
        while (at < meaning.size()) {  // words, wrapped under the first
            // The last word has no space after it: min turns npos into the text's length, and at =
            // end + 1 then ends the loop.
            const std::size_t end = std::min(meaning.find(' ', at), meaning.size());
            const std::string word = meaning.substr(at, end - at);
            // The 1 is the space before the word: 74 + 1 + 6 is 81, over 80, so the word wraps.
            // The second test keeps a word too long for any line from leaving an empty line before
            // it.
            if (line.size() + 1 + word.size() > Width && line.size() > Indent) {
                text += line + "\n";
                line = std::string(Indent, ' ');
            }
            line += (line.size() > Indent ? " " : "") + word;
            at = end + 1;
        }
        text += line + "\n";
    }
    return text;
}

void SetQuiet(bool q) { quiet = q; }
bool Quiet() { return quiet; }

void Warn(const std::string& text) {
    if (!quiet) Say("warning: " + text);
}

void Note(const std::string& text) {
    if (!quiet) Say(text);
}

void FinishStandardOutput() {
    // fflush reports a failure in writing what is still buffered; ferror remembers one from an
    // earlier write, which a successful flush would hide.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

int ExitWith(const CLI::App& app, std::exception_ptr error, int argc, char** argv) {
    try {
        // The handlers run in order, so derived types must stay above their bases: Success and
        // RuntimeError above ParseError, and Told and NoSoundDevice above std::exception. Moved
        // lower, help would be reported as an error and a missing device would lose its own
        // status.
        std::rethrow_exception(error);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // help or version, on standard output
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        Say(ParseErrorMessage(app, e, argc, argv));
        return StatusOf(Exit::Failed);
    } catch (const Interrupted& e) {
        EndBySignal(e.signal);
    } catch (const Told&) {
        return StatusOf(Exit::Failed);
    } catch (const NoSoundDevice& e) {
        Say(e.what());
        return StatusOf(Exit::NoSoundDevice);
    } catch (const std::exception& e) {
        Say(e.what());
        return StatusOf(Exit::Failed);
    }
}

}  // namespace cli

#include "cli/messages.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/help_format.hpp"
#include "cli/options.hpp"
#include "console/stop_signal.hpp"
#include "export/exports.hpp"
#include "files/atomic_file.hpp"
#include "music/utf8.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {

using console::EndBySignal;
using console::Interrupted;

namespace {

// Set from play --watch's thread that reads a save, too.
std::atomic<bool> quiet{false};

// Quoted text in a message is the user's own (a name, a value, a path): over
// this many characters (a wide terminal's line, more than most paths) it is
// cut in the middle, keeping the end where a path has its file's name, so
// that a pasted page of text does not come back whole.
constexpr std::size_t MaxQuotedCharacters = 120;

// The byte where the character `n` characters into `text` from `from` starts.
std::size_t Advance(const std::string& text, std::size_t from, std::size_t n) {
    std::size_t at = from;
    for (; at < text.size() && n > 0; --n)
        for (++at; at < text.size() && music::IsContinuation(text[at]); ++at) {
        }
    return at;
}

std::size_t Characters(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return !music::IsContinuation(c); }));
}

// A quote opens after a space or a bracket ("'X' already exists", "named
// 'X':") and closes before one or a mark; an apostrophe (tune's) does neither.
bool Opens(const std::string& text, std::size_t at) {
    return text[at] == '\'' && (at == 0 || std::strchr(" ([=", text[at - 1]) != nullptr);
}
bool Closes(const std::string& text, std::size_t at) {
    return text[at] == '\'' && (at + 1 == text.size() || std::strchr(" ):;,.!?]", text[at + 1]) != nullptr);
}

std::string ShortenQuoted(const std::string& text) {
    std::string out;
    std::size_t done = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (!Opens(text, at)) continue;
        std::size_t end = at + 1;
        while (end < text.size() && !Closes(text, end)) ++end;
        if (end == text.size()) break;
        const std::string_view inner(text.data() + at + 1, end - at - 1);
        if (Characters(inner) > MaxQuotedCharacters) {
            constexpr std::size_t Tail = 40, Head = MaxQuotedCharacters - Tail - 1;
            const std::size_t headEnd = Advance(text, at + 1, Head);
            const std::size_t tailStart = Advance(text, at + 1, Characters(inner) - Tail);
            out += text.substr(done, headEnd - done) + "\u2026";
            done = tailStart;
        }
        at = end;
    }
    return out + text.substr(done);
}

void Say(const std::string& text) {
    std::fputs(MessageLine(text).c_str(), stderr);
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

// The options of `app` that its help shows, as typed: "--end-time", "-o".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        if (o->get_group().empty() || o->get_positional()) continue;
        for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    }
    return names;
}

// The subcommand the error arose in, or speaker itself.
const CLI::App& Innermost(const CLI::App& app) {
    const std::vector<CLI::App*> parsed = app.get_subcommands();
    return parsed.empty() ? app : *parsed.back();
}

std::string In(const CLI::App& where, const std::string& text) {
    return where.get_parent() == nullptr ? text : where.get_name() + ": " + text;
}

// What comes before `separator` in CLI11's message, or "".
std::string Before(const std::string& message, const std::string& separator) {
    const std::size_t at = message.find(separator);
    return at == std::string::npos ? std::string() : message.substr(0, at);
}

// Only export requires -o: what it can write, from the table of exports.
std::string OutputMissing() {
    std::string kinds;
    for (const exports::ExportFormat& f : exports::Formats()) {
        std::vector<std::string> extensions(f.extensions.begin(), f.extensions.end());
        kinds += (kinds.empty() ? "" : ", ") + std::string(f.name) + " (" + ListOf(extensions, "or") + ")";
    }
    return "give -o FILE, whose extension names the format: " + kinds + "; or -o - with --format";
}

// A lone "-" is an ordinary argument, since it names standard input; "-o" is an option.
bool StartsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// By type, not by get_name(): CLI11 gives some errors the subcommand's name.
template <class Error>
bool Is(const CLI::ParseError& e) {
    return dynamic_cast<const Error*>(&e) != nullptr;
}

// Edits from a to b: insertions, deletions, changes and swaps of two
// neighbours ("plya" is one from "play").
std::size_t Distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean 'play'?" for the names nearest to a mistyped one, when
// they are near enough to be what was meant (a slip of one or two keys);
// else "".
std::string DidYouMean(const std::string& typed, const std::vector<std::string>& names) {
    const auto bare = [](std::string_view name) {
        return name.substr(std::min(name.find_first_not_of('-'), name.size()));
    };
    const std::string_view word = bare(typed);
    const std::size_t allowed = word.size() <= 4 ? 1 : 2;
    std::size_t best = allowed + 1;
    std::vector<std::string> nearest;
    for (const std::string& name : names) {
        const std::size_t d = Distance(word, bare(name));
        if (d > allowed || d > best) continue;
        if (d < best) nearest.clear();
        best = d;
        nearest.push_back("'" + name + "'");
    }
    if (word.empty() || nearest.empty()) return "";
    return "; did you mean " + ListOf(nearest) + "?";
}

// " (play and render take it)": the subcommands that have `option`, or "".
std::string TakenBy(const CLI::App& app, const std::string& option) {
    std::vector<std::string> takers;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        const std::vector<std::string> names = OptionNames(*sub);
        if (std::find(names.begin(), names.end(), option) != names.end()) takers.push_back(sub->get_name());
    }
    if (takers.empty()) return "";
    return " (" + ListOf(takers, "and") + (takers.size() == 1 ? " takes it)" : " take it)");
}

std::string NotASubcommand(const std::string& word, const std::vector<std::string>& subcommands) {
    const std::string near = DidYouMean(word, subcommands);
    if (!near.empty()) return "'" + word + "' is not a subcommand" + near;
    return "'" + word + "' is not a subcommand: give " + ListOf(subcommands);
}

// "--end-tme=3" was typed: the option is "--end-tme".
std::string OptionTyped(const std::string& arg) { return arg.substr(0, arg.find('=')); }

// CLI11's parse errors as plain one-line messages (without the "speaker: "
// prefix); argv is the command line as given, for naming an unknown
// subcommand.
std::string ParseErrorMessage(const CLI::App& app, const CLI::ParseError& e, int argc, char** argv) {
    const std::string message = e.what();
    const CLI::App& where = Innermost(app);
    const std::vector<std::string> subcommands = SubcommandNames(app);
    if (Is<CLI::RequiredError>(e)) {
        if (message.starts_with("A subcommand")) {
            // speaker's own options take no values: the first word is the subcommand.
            for (int i = 1; i < argc; ++i) {
                const std::string arg = argv[i];
                if (!StartsOption(arg)) return NotASubcommand(arg, subcommands);
                const std::string near = DidYouMean(OptionTyped(arg), OptionNames(app));
                return "unknown option '" + OptionTyped(arg) + "'" +
                       (near.empty() ? ": speaker's own are --help and --version; give a subcommand: " +
                                           ListOf(subcommands)
                                     : near);
            }
            return "give a subcommand: " + ListOf(subcommands) + " (speaker --help says what each does)";
        }
        const std::string what = Before(message, " is required");
        if (what == "tune" || what == "tunes")
            return In(where, "name a tune: a built-in one (" + tunefile::BuiltInNames() +
                                 "), a .tune file, or - for standard input");
        if (what == "--output") return In(where, OutputMissing());
        return In(where, (what.empty() ? message : what + " is missing"));
    }
    if (Is<CLI::ExtrasError>(e)) {
        // In the order typed (CLI11's message lists them backwards): an
        // unknown option comes before the value meant for it.
        const std::vector<std::string> extras = where.remaining();
        const std::string first = extras.empty() ? std::string() : extras.front();
        if (where.get_parent() == nullptr && !StartsOption(first)) return NotASubcommand(first, subcommands);
        if (StartsOption(first)) {
            const std::string option = OptionTyped(first);
            const std::string near = DidYouMean(option, OptionNames(where));
            return In(where, "unknown option '" + option + "'" + (near.empty() ? TakenBy(app, option) : near));
        }
        return In(where, "unexpected argument '" + first + "'");
    }
    if (Is<CLI::ArgumentMismatch>(e)) {
        const std::string option = Before(message, ": ");
        if (!option.empty() && message.ends_with("missing")) return option + " needs a value";
        if (!option.empty() && message.find("At Most 1 required") != std::string::npos)
            return option + " is given more than once: give it once";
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

namespace {

// "  69   its meaning, wrapped under itself"
std::string ExitStatusRow(int status, std::string_view meaning) {
    constexpr std::size_t Indent = 7;
    std::string out = "  " + std::to_string(status);
    out.resize(Indent, ' ');
    for (const char c : Wrap(meaning, HelpWidth - Indent))
        out += c == '\n' ? "\n" + std::string(Indent, ' ') : std::string(1, c);
    return out + "\n";
}

}  // namespace

std::string ExitStatusHelp(std::string_view command) {
    std::string text = "Exit status:\n";
    for (const ExitInfo& e : Exits) {
        if (command.empty()) {
            text += ExitStatusRow(e.status, e.meaning);
            continue;
        }
        for (const CommandExit& c : CommandExits) {
            if (c.exit != e.exit || (c.command != command && c.command != "*")) continue;
            text += ExitStatusRow(e.status, c.meaning);
            break;
        }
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

void Tell(const std::string& text) { Say(text); }

std::string MessageLine(const std::string& text) { return "speaker: " + ShortenQuoted(text) + "\n"; }

void FinishStandardOutput() {
    // fflush reports a failure in writing what is still buffered; ferror remembers one from an
    // earlier write, which a successful flush would hide.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
    }
}

int ExitWith(const CLI::App& app, std::exception_ptr error, int argc, char** argv) {
    try {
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
    } catch (const files::FileExistsError& e) {
        Say(std::string(e.what()) + " (use --force to overwrite)");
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

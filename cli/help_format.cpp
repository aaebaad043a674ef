/*
 * Lays out the help text by overriding the pieces of CLI11's formatter. make_help joins the
 * sections in order and leaves the options to Groups, which picks the options of each group and
 * hands them to CLI11's make_group; that in turn calls back the overrides for an option's name,
 * its type and marks, and its description. Descriptions go through Wrap, at the full width for an
 * app's own text and at the width right of the column for options and subcommands. Nothing is kept
 * between calls but the column width set in the constructor.
 */
#include "cli/help_format.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/messages.hpp"
#include "cli/options.hpp"

namespace cli {

// CLI11's parts in CLI11's order, with the groups of options from Groups.
std::string HelpFormatter::make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const {
    // Sub mode is a subcommand shown inside its parent's expanded help, which CLI11 lays out
    // itself, without usage line or footer from here.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    return make_description(app) + make_usage(app, name) + make_positionals(app) + Groups(app, mode) +
           make_subcommands(app, mode) + "\n" + make_footer(app);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const {
    const std::string own = app->get_footer();
    const std::string exits = app->get_parent() == nullptr ? ExitStatusHelp() : ExitStatusHelp(app->get_name());
    return (own.empty() ? "" : own + "\n") + exits + "\n";
}

// The groups of options a blank line apart, hidden options (group "") left
// out: CLI11's own layout adds a second blank line when a hidden option
// comes last.
std::string HelpFormatter::Groups(const CLI::App* app, CLI::AppFormatMode mode) const {
    std::string out;
    for (const std::string& group : app->get_groups()) {
        if (group.empty()) continue;
        // Positionals are left out because make_positionals has already shown them.
        const std::vector<const CLI::Option*> options = app->get_options([&](const CLI::Option* o) {
            const bool help = o == app->get_help_ptr() || o == app->get_help_all_ptr();
            return o->get_group() == group && o->nonpositional() && !(mode == CLI::AppFormatMode::Sub && help);
        });
        // A group holding only positionals ends up empty here; skipping it avoids a heading with
        // nothing under it.
        if (options.empty()) continue;
        out += (out.empty() ? "" : "\n") + make_group(group, false, options);
    }
    return out;
}

// Shows all short names but only the first long one: "-o,--output" stays as it is, and
// "--start-time,--from" becomes "--start-time".
std::string HelpFormatter::make_option_name(const CLI::Option* option, bool positional) const {
    if (positional) return option->get_name(true, false);
    std::vector<std::string> names;
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
    if (!option->get_lnames().empty()) names.push_back("--" + option->get_lnames().front());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

// Builds what follows the name: export's --output gives " FILE REQUIRED". A type size of 0 marks a
// flag, which takes no value and so gets nothing.
std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    std::string out;
    if (option->get_type_size() == 0) return out;  // a flag
    if (!option->get_positional() && !option->get_type_name().empty()) out += " " + option->get_type_name();
    // CLI11 gives options that collect into a vector this maximum, so the dots mean that several
    // values are taken.
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    if (option->get_required()) out += " REQUIRED";
    return out;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    std::string text = option->get_description();
    std::vector<std::string> excluded;
    for (const CLI::Option* other : option->get_excludes())
        if (!other->get_group().empty()) excluded.push_back(other->get_name());  // not the hidden ones
    if (!excluded.empty()) text += "; not with " + ListOf(excluded);
    // Option texts start at column 30 of 80, which leaves 50 characters a line.
    return Wrap(text, HelpWidth - HelpColumn);
}

std::string HelpFormatter::make_description(const CLI::App* app) const {
    const std::string text = app->get_description();
    return text.empty() ? text : Wrap(text, HelpWidth) + "\n";
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const {
    std::stringstream out;
    // format_help puts the name in the left column and indents the text's further lines to match,
    // so the text must be wrapped to the remaining 50 characters beforehand.
    CLI::detail::format_help(out, sub->get_name(), Wrap(sub->get_description(), HelpWidth - HelpColumn),
                             HelpColumn);
    return out.str();
}

// The outer loop takes one line of the text at a time, the inner one its words. "<=" lets a text
// ending in a line break yield a last empty line, so the break survives.
std::string Wrap(std::string_view text, std::size_t width) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // On an empty or all-blank line the search finds nothing, and the minimum turns that into
        // the line's length; the word loop is then skipped.
        const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
        const std::string under(indent > 0 ? indent + 2 : 0, ' ');
        std::string row(line.substr(0, indent));
        bool rowHasWord = false;
        for (std::size_t at = indent; at < line.size();) {
            const std::size_t stop = std::min(line.find(' ', at), line.size());
            const std::string_view word = line.substr(at, stop - at);
            // The 1 is the blank before the word: at width 10, a row of 9 characters and a word of
            // 2 make 12, so the word moves down. Without rowHasWord, a word too long for any row
            // would first emit a row of bare indent.
            if (rowHasWord && row.size() + 1 + word.size() > width) {
                out += row + "\n";
                row = under;
                rowHasWord = false;
            }
            // Two blanks in a row give an empty word, which is dropped, so runs of blanks inside a
            // line shrink to one.
            if (!word.empty()) {
                if (rowHasWord) row += ' ';
                row += word;
                rowHasWord = true;
            }
            at = stop + 1;
        }
        out += row;
        if (end == text.size()) break;
        out += "\n";
        start = end + 1;
    }
    return out;
}

}  // namespace cli

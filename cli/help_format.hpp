#pragma once
// How speaker's --help is laid out: CLI11's layout, with each option's text
// wrapped to the terminal's customary 80 columns under its own column, what
// an option cannot go with said in its text rather than run into its name,
// a positional's name standing for itself (no TEXT after "tune"), and an
// option's first long name only: any further one is an older name, kept
// working but no longer shown.
#include <cstddef>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace cli {

// The widths of the help: the whole line, and where option texts start.
inline constexpr std::size_t HelpWidth = 80, HelpColumn = 30;

class HelpFormatter final : public CLI::Formatter {
public:
    HelpFormatter() { column_width(HelpColumn); }
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override;
    std::string make_option_name(const CLI::Option* option, bool positional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
    // The app's own footer (play's keys), then its exit statuses: every one
    // at the top, a subcommand's own below it. Made when help is asked for,
    // not at every start.
    std::string make_footer(const CLI::App* app) const override;

private:
    std::string Groups(const CLI::App* app, CLI::AppFormatMode mode) const;
};

// `text` wrapped at blanks into lines of at most `width` characters (a word
// longer than that stands alone); a line's own breaks are kept, and the
// lines an indented line wraps into are indented two more.
std::string Wrap(std::string_view text, std::size_t width);

}  // namespace cli

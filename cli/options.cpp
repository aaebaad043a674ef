/*
 * Builds the checks CLI11 runs on option values as it parses, and the helpers subcommands share
 * for engine and tick. A check takes the option's text and returns an error message, or an empty
 * string to accept it. Both number checks read the text through ParseNumber and word a range error
 * through OutOfRange, so they agree on spelling and message. A given tick is used twice:
 * PlayedWith passes it to the reader before a tune is loaded, and ApplyTick then sets it in the
 * score that was built.
 */
#include "cli/options.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "audio/speaker_model.hpp"
#include "music/diagnostic.hpp"
#include "synth/engines.hpp"

namespace cli {
namespace {

// The whole text as a number, or nothing (empty, stray characters).
std::optional<double> ParseNumber(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus sign but no plus, so a leading plus is stepped over here.
    if (first != last && *first == '+') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A lone "+" leaves nothing to read, and "12abc" stops with end short of last. The words "inf"
    // and "nan" do parse, so callers test for them.
    if (first == last || error != std::errc{} || end != last) return std::nullopt;
    return value;
}

// 0.01, 100, 3600000: as the user would write the bound.
std::string Shown(double x) {
    char buf[32];
    // Fifteen digits keep 3600000 out of exponent form, where plain %g would give 3.6e+06, and
    // still show 0.01 without binary noise.
    std::snprintf(buf, sizeof buf, "%.15g", x);
    return buf;
}

std::string OutOfRange(const std::string& text, double lo, double hi, const std::string& unit) {
    return "'" + text + "' is out of range: give " + Shown(lo) + " to " + Shown(hi) + (unit.empty() ? "" : " " + unit);
}

}  // namespace

CLI::Validator Number(double lo, double hi, std::string unit) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const std::optional<double> x = ParseNumber(text);
            if (!x || std::isnan(*x)) return "'" + text + "' is not a number";
            if (!(*x >= lo && *x <= hi)) return OutOfRange(text, lo, hi, unit);  // infinities too
            return {};
        },
        "");
}

CLI::Validator WholeNumber(long lo, long hi, std::string unit) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const std::optional<double> x = ParseNumber(text);
            if (!x || std::isnan(*x)) return "'" + text + "' is not a number";
            // Infinity is left to the range check, so "inf" is told as out of range.
            if (std::isfinite(*x) && *x != std::floor(*x)) return "'" + text + "' is not a whole number";
            if (!(*x >= static_cast<double>(lo) && *x <= static_cast<double>(hi)))
                return OutOfRange(text, static_cast<double>(lo), static_cast<double>(hi), unit);
            // The range check has to come first: converting a double that does not fit a long is
            // undefined.
            text = std::to_string(static_cast<long>(*x));  // "48e3" and "+8000" as CLI11 reads whole numbers
            return {};
        },
        "");
}

CLI::Validator OneOf(std::vector<std::string> names, std::string what) {
    // The closure owns both values, because CLI11 runs it during parsing, after this function has
    // returned.
    return CLI::Validator(
        [names = std::move(names), what = std::move(what)](std::string& text) -> std::string {
            for (const std::string& n : names)
                if (n == text) return {};
            return "'" + text + "' is not " + what + ": give " + ListOf(names);
        },
        "");
}

std::string ListOf(std::span<const std::string> names, std::string_view conjunction) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Of three names, i = 1 is preceded by a comma and i = 2, the last, by the conjunction. A
        // single name gets neither, and an empty list gives an empty string.
        if (i > 0) out += i + 1 == names.size() ? " " + std::string(conjunction) + " " : ", ";
        out += names[i];
    }
    return out;
}

std::vector<std::string> EngineNames() {
    std::vector<std::string> names;
    for (const synth::EngineInfo& e : synth::Engines) names.emplace_back(e.name);
    return names;
}

std::vector<std::string> SpeakerModelNames() {
    std::vector<std::string> names;
    for (const audio::SpeakerModelInfo& m : audio::SpeakerModels) names.emplace_back(m.name);
    return names;
}

// Without --tick, `tick` stays empty, which ApplyTick and PlayedWith take as the tune's own. Both
// narrow the value to 16 bits without checking it, so the range given here is what bounds it.
CLI::Option* AddTickOption(CLI::App* cmd, std::optional<int>& tick) {
    return cmd
        ->add_option("--tick", tick,
                     "Starting tick length in place of the tune's own, " + Shown(MinTickLength) + " to " +
                         Shown(music::MaxTickLength) + " (as a tune file's tick row takes it)")
        ->type_name("N")
        ->check(WholeNumber(MinTickLength, music::MaxTickLength));
}

std::optional<std::uint16_t> ApplyTick(std::optional<int> tick, music::Music& music, const std::string& tuneName,
                                       std::optional<std::uint16_t> own) {
    if (!tick) return own;
    // Entries left from building the tune must go first, or the check below would take an old one
    // for a refusal of this tick.
    music.ClearDiagnostics();
    music.SetTickLength(static_cast<std::uint16_t>(*tick));
    const std::span<const music::Diagnostic> refused = music.diagnostics().entries();  // a full score
    if (!refused.empty()) throw std::runtime_error(tuneName + ": --tick: " + music::Describe(refused.front()));
    return static_cast<std::uint16_t>(*tick);
}

tunefile::ReadOptions PlayedWith(const std::string& engine, std::optional<int> tick) {
    tunefile::ReadOptions options;
    if (!engine.empty()) options.engine = synth::EngineFromName(engine);
    if (tick) options.tickLength = static_cast<std::uint16_t>(*tick);
    return options;
}

}  // namespace cli

#pragma once
// The checks of option values, with messages in plain words. CLI11 puts the
// option's name before a check's message, so an error reads
//     speaker: --speed: 'abc' is not a number
// Numbers are checked as text before CLI11 converts them: NaN, infinities,
// trailing characters and fractions where a whole number is wanted are
// refused here, with the real range in the message.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "music/music.hpp"
#include "tunefile/tune_file.hpp"

namespace cli {

// A finite number from lo to hi; `unit` follows the range in the message
// ("seconds"; empty for none).
CLI::Validator Number(double lo, double hi, std::string unit = "");
// A whole number from lo to hi.
CLI::Validator WholeNumber(long lo, long hi, std::string unit = "");
// One of `names`; `what` names the kind in the message: "'x' is not an
// engine: give wave or pulse".
CLI::Validator OneOf(std::vector<std::string> names, std::string what);

// "wave or pulse", "wav, flac or raw": for help texts and messages.
std::string ListOf(std::span<const std::string> names, std::string_view conjunction = "or");

// The names of the engine and speaker-model tables, in their order.
std::vector<std::string> EngineNames();
std::vector<std::string> SpeakerModelNames();

// The longest --end-time, in seconds: 1000 hours, far past any tune that
// is useful to cut, and exact in slots at every speed.
inline constexpr double MaxEndSeconds = 3600000;

// --- options that several subcommands share -----------------------------

// A tick length as a tune file's `tick` row takes it, up to music::MaxTickLength.
inline constexpr long MinTickLength = 1;

// --tick N: the starting tick length in place of the tune's own, for every
// subcommand that builds a tune; ApplyTick applies it.
CLI::Option* AddTickOption(CLI::App* cmd, std::optional<int>& tick);

// Sets the starting tick length of the score built into `music` to `tick`,
// when given, and returns the one the score now holds (`own`, the tune's,
// without --tick). Throws when a full score has no room for it.
std::optional<std::uint16_t> ApplyTick(std::optional<int> tick, music::Music& music, const std::string& tuneName,
                                       std::optional<std::uint16_t> own);

// What the tune will play with where --engine (empty: the tune's own) and
// --tick say so: the reader's warnings of played lengths then speak of it.
tunefile::ReadOptions PlayedWith(const std::string& engine, std::optional<int> tick);

}  // namespace cli

#pragma once
// The checks of option values, with messages in plain words. CLI11 puts the
// option's name before a check's message, so an error reads
//     speaker: --speed: 'abc' is not a number
// Numbers are checked as text before CLI11 converts them: NaN, infinities,
// trailing characters and fractions where a whole number is wanted are
// refused here, with the real range in the message.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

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

}  // namespace cli

#pragma once
// Helpers shared by the tune file reader's two halves.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "music/rational.hpp"
#include "music/utf8.hpp"

namespace tunefile {

struct NotText {
    std::size_t offset;  // the first byte that is not text
    std::string message;
};

using music::IsContinuation;

// A NUL byte or a byte outside a well-formed UTF-8 sequence.
std::optional<NotText> FindNotText(std::string_view text);

// A word from a row for a message: quoted, at most 40 characters, with
// control characters shown as '?'.
std::string Quote(std::string_view word);
// One character: 'x', or "byte 0xNN" when it is not printable ASCII.
std::string QuoteCharacter(char c);
// An exact length in ticks: "1 tick", "2 2/3 ticks", "100/729 ticks".
std::string SayTicks(music::WideRational t);

}  // namespace tunefile

#pragma once
// UTF-8 as the tools read what users write: by characters, not bytes.
#include <cstddef>
#include <string_view>

namespace music {

// A byte that goes on a UTF-8 character (10xxxxxx), not one that starts one.
constexpr bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i], or 0 where none
// starts there (a stray or cut-short byte, an overlong form, a surrogate,
// a code point past U+10FFFF). ASCII, controls too, is 1.
std::size_t Utf8Length(std::string_view text, std::size_t i);

}  // namespace music

#pragma once
// The score's structural promises, checked from outside: used by tests and
// the fuzzer after every edit they make.
#include <string>

#include "music/music.hpp"

namespace music {

// Empty when all hold; otherwise the first broken promise, in words.
std::string BrokenInvariant(const Music& m);

}  // namespace music

#pragma once
// Writes a whole file the one safe way: into a temporary beside the target,
// renamed into place only when complete, so that no half-written file is
// ever seen under the target's name. Without overwrite an existing file is
// left alone and reported.
#include <cstdint>
#include <span>
#include <string>

namespace exports {

// Throws std::runtime_error: "'X' already exists", "'X' is a directory",
// "cannot create 'X': REASON", "cannot write 'X': REASON".
void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite);

}  // namespace exports

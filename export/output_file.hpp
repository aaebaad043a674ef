#pragma once
// Writes a whole export through files::AtomicFile, the project's one
// temporary-then-rename output: no half-written file ever carries the
// target's name, and an existing file is replaced only with overwrite.
#include <cstdint>
#include <span>
#include <string>

namespace exports {

// Throws files::FileError (a std::runtime_error) with a one-line message:
// "'X' already exists", "'X' is a folder", "cannot create 'X': REASON",
// "cannot write 'X': REASON".
void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite);

}  // namespace exports

#pragma once
// Resolves what the user names on the command line into a built score.
#include <string>

#include "music/music.hpp"
#include "programs/tunes.hpp"

namespace cli {

struct LoadedTune {
    std::string name;
    programs::EngineKind engine;
};

// Builds the named tune into `music`. Throws std::runtime_error with a
// one-line message when the name is unknown.
LoadedTune LoadTune(const std::string& name, music::Music& music);

// "trio, solo, duet": for help texts and errors.
std::string BuiltInNames();

}  // namespace cli

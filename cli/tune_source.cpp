/*
 * Finds a built-in tune by name and has it build its score into the caller's Music.
 */
#include "tune_source.hpp"

#include <stdexcept>

namespace cli {

std::string BuiltInNames() {
    std::string names;
    for (const programs::Tune& t : programs::Tunes()) {
        if (!names.empty()) names += ", ";
        names += t.name;
    }
    return names;
}

LoadedTune LoadTune(const std::string& name, music::Music& music) {
    const programs::Tune* tune = programs::FindTune(name);
    if (tune == nullptr)
        throw std::runtime_error("unknown tune '" + name + "' (built-in tunes: " + BuiltInNames() + ")");
    // Reached only with a known name, so a failed lookup leaves `music` untouched.
    tune->build(music);
    return {std::string(tune->name), tune->engine};
}

}  // namespace cli

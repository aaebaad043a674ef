#pragma once
// The versions of the sound libraries speaker runs with, as loaded (a
// shared library may have been updated since the build). Asking loads them
// but opens no device and starts no audio driver.
#include <string>
#include <vector>

namespace audio::output {

struct LibraryVersion {
    std::string name;     // "SDL2", "libsndfile"
    std::string version;  // "2.26.5"
};

std::vector<LibraryVersion> SoundLibraryVersions();

}  // namespace audio::output

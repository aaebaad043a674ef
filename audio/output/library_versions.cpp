/*
 * Reports the SDL version loaded at run time, with the one compiled against added when the two
 * differ, and libsndfile's run-time version without its name prefix.
 */
#include "audio/output/library_versions.hpp"

#include <SDL.h>
#include <sndfile.h>

#include <string_view>

namespace audio::output {
namespace {

std::string Dotted(const SDL_version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

}  // namespace

std::vector<LibraryVersion> SoundLibraryVersions() {
    SDL_version linked;
    SDL_GetVersion(&linked);
    SDL_version built;
    // A macro that fills in the version of the headers compiled against, whereas SDL_GetVersion
    // above asks the loaded library.
    SDL_VERSION(&built);
    std::string sdl = Dotted(linked);
    if (Dotted(built) != sdl) sdl += " (built with " + Dotted(built) + ")";
    // "libsndfile-1.2.0"
    std::string_view sndfile = sf_version_string();
    constexpr std::string_view Prefix = "libsndfile-";
    if (sndfile.starts_with(Prefix)) sndfile.remove_prefix(Prefix.size());
    return {{"SDL2", sdl}, {"libsndfile", std::string(sndfile)}};
}

}  // namespace audio::output

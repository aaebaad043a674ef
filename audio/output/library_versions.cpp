#include "audio/output/library_versions.hpp"

#include "audio/output/sdl_api.hpp"
#include "audio/output/sndfile_api.hpp"

#include <string_view>

namespace audio::output {
namespace {

std::string Dotted(const SDL_version& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string SdlVersion() {
    SDL_version linked;
    Sdl().SDL_GetVersion(&linked);
    SDL_version built;
    SDL_VERSION(&built);
    std::string sdl = Dotted(linked);
    if (Dotted(built) != sdl) sdl += " (built with " + Dotted(built) + ")";
    return sdl;
}

std::string SndfileVersion() {
    // "libsndfile-1.2.0"
    std::string_view sndfile = Sndfile().sf_version_string();
    constexpr std::string_view Prefix = "libsndfile-";
    if (sndfile.starts_with(Prefix)) sndfile.remove_prefix(Prefix.size());
    return std::string(sndfile);
}

// Asking loads the library; one that is missing is named so, and the
// commands that do not need it still run.
std::string VersionOrMissing(std::string (*version)()) {
    try {
        return version();
    } catch (const loader::MissingLibrary&) {
        return "not found";
    }
}

}  // namespace

std::vector<LibraryVersion> SoundLibraryVersions() {
    return {{"SDL2", VersionOrMissing(SdlVersion)}, {"libsndfile", VersionOrMissing(SndfileVersion)}};
}

}  // namespace audio::output

#include "audio/output/sdl_api.hpp"

namespace audio::output {

const SdlApi& Sdl() {
    static const SdlApi api = [] {
        static const loader::SharedLibrary library({"libSDL2-2.0.so.0", "libSDL2.so"}, "to play on the sound device");
        SdlApi table;
        SPEAKER_SDL_FUNCTIONS(SPEAKER_LOADER_RESOLVE)
        return table;
    }();
    return api;
}

}  // namespace audio::output

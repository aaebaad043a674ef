/*
 * Defines the accessor that hands out SDL2's audio functions, loaded lazily.
 */
#include "audio/output/sdl_api.hpp"

namespace audio::output {

SPEAKER_LOADER_ACCESSOR(Sdl, SdlApi, SPEAKER_SDL_FUNCTIONS, "to play on the sound device", "libSDL2-2.0.so.0", "libSDL2.so")

}  // namespace audio::output

#pragma once
// SDL2's audio functions, loaded on the first use of the sound device: the
// commands that never open one (render to a file, check, info, export...)
// do not map SDL2 and the forty libraries it brings.
#include <SDL.h>

#include "loader/shared_library.hpp"

#define SPEAKER_SDL_FUNCTIONS(X)                                                                            \
    X(SDL_CloseAudioDevice) X(SDL_GetAudioDeviceName) X(SDL_GetAudioDeviceStatus) X(SDL_GetCurrentAudioDriver) \
    X(SDL_GetError) X(SDL_GetNumAudioDevices) X(SDL_GetVersion) X(SDL_InitSubSystem) X(SDL_OpenAudioDevice)    \
    X(SDL_PauseAudioDevice) X(SDL_QuitSubSystem) X(SDL_SetHint) X(SDL_LockAudioDevice) X(SDL_UnlockAudioDevice)

namespace audio::output {

struct SdlApi {
    SPEAKER_SDL_FUNCTIONS(SPEAKER_LOADER_POINTER)
};

// Loads SDL2 on the first call; throws loader::MissingLibrary, naming it,
// where it cannot be loaded.
const SdlApi& Sdl();

}  // namespace audio::output

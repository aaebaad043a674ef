#pragma once
// libsndfile's functions, loaded when a sound file is first written: the
// commands that write none (check, info, score, play...) do not map it and
// its codecs.
#include <sndfile.h>

#include "loader/shared_library.hpp"

#define SPEAKER_SNDFILE_FUNCTIONS(X) \
    X(sf_close) X(sf_command) X(sf_open_virtual) X(sf_version_string) X(sf_write_float) X(sf_write_short)

namespace audio::output {

struct SndfileApi {
    SPEAKER_SNDFILE_FUNCTIONS(SPEAKER_LOADER_POINTER)
};

// Loads libsndfile on the first call; throws loader::MissingLibrary, naming
// it, where it cannot be loaded.
const SndfileApi& Sndfile();

}  // namespace audio::output

/*
 * Defines the accessor that hands out libsndfile's functions, loaded lazily.
 */
#include "audio/output/sndfile_api.hpp"

namespace audio::output {

SPEAKER_LOADER_ACCESSOR(Sndfile, SndfileApi, SPEAKER_SNDFILE_FUNCTIONS, "to write sound files", "libsndfile.so.1", "libsndfile.so")

}  // namespace audio::output

#include "audio/output/sndfile_api.hpp"

namespace audio::output {

const SndfileApi& Sndfile() {
    static const SndfileApi api = [] {
        static const loader::SharedLibrary library({"libsndfile.so.1", "libsndfile.so"}, "to write sound files");
        SndfileApi table;
        SPEAKER_SNDFILE_FUNCTIONS(SPEAKER_LOADER_RESOLVE)
        return table;
    }();
    return api;
}

}  // namespace audio::output

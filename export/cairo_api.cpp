#include "export/cairo_api.hpp"

namespace exports {

const CairoApi& Cairo() {
    static const CairoApi api = [] {
        static const loader::SharedLibrary library({"libcairo.so.2", "libcairo.so"}, "to draw pictures");
        CairoApi table;
        SPEAKER_CAIRO_FUNCTIONS(SPEAKER_LOADER_RESOLVE)
        return table;
    }();
    return api;
}

}  // namespace exports

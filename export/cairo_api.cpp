/*
 * Generates Cairo() from the loader's macro, passing two library names for cairo.
 */
#include "export/cairo_api.hpp"

namespace exports {

SPEAKER_LOADER_ACCESSOR(Cairo, CairoApi, SPEAKER_CAIRO_FUNCTIONS, "to draw pictures", "libcairo.so.2", "libcairo.so")

}  // namespace exports

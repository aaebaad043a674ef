#pragma once
// cairo's functions, loaded when a picture is first drawn: the commands and
// exports that draw none do not map cairo and the twenty libraries it
// brings.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include "loader/shared_library.hpp"

#define SPEAKER_CAIRO_FUNCTIONS(X) \
    X(cairo_clip) X(cairo_create) X(cairo_destroy) X(cairo_fill) X(cairo_fill_preserve) \
    X(cairo_font_extents) X(cairo_image_surface_create) X(cairo_image_surface_get_data) \
    X(cairo_image_surface_get_stride) X(cairo_line_to) X(cairo_move_to) X(cairo_paint) \
    X(cairo_pdf_surface_create_for_stream) X(cairo_rectangle) X(cairo_restore) X(cairo_save) \
    X(cairo_select_font_face) X(cairo_set_font_size) X(cairo_set_line_width) X(cairo_set_source_rgb) \
    X(cairo_set_source_rgba) X(cairo_show_page) X(cairo_show_text) X(cairo_status) \
    X(cairo_status_to_string) X(cairo_stroke) X(cairo_surface_destroy) X(cairo_surface_finish) \
    X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_status) \
    X(cairo_svg_surface_create_for_stream) X(cairo_text_extents) X(cairo_translate)

namespace exports {

struct CairoApi {
    SPEAKER_CAIRO_FUNCTIONS(SPEAKER_LOADER_POINTER)
};

// Loads cairo on the first call; throws loader::MissingLibrary, naming it,
// where it cannot be loaded.
const CairoApi& Cairo();

}  // namespace exports

#include "export/png_bands.hpp"

#include "export/cairo_api.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

namespace exports {
namespace {

// Pixel rows drawn at once: a 1600-pixel band is 1.6 MB.
constexpr int BandRows = 256;

struct Encoder {
    const WriteBytes& write;
    char message[200] = "";  // libpng's first error
};

// libpng tells an error by a long jump back to the setjmp of the call that
// met it. Each call below sets its own and holds nothing to destroy, so
// that a jump skips no destructor.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    auto* e = static_cast<Encoder*>(png_get_error_ptr(png));
    if (e->message[0] == '\0') std::snprintf(e->message, sizeof e->message, "%s", message);
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}  // nothing the picture's user could act on

void OnWrite(png_structp png, png_bytep data, std::size_t length) {
    auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
    if (!e->write({data, length})) png_error(png, "cannot write the file");
}
void OnFlush(png_structp) {}

bool WriteHeader(png_structp png, png_infop info, int width, int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Settings for a flat drawing: libpng's default tries all five filters
    // on every row and deflates at level 6, 70% of an export's time; the
    // rows of a piano roll mostly repeat the row above, so one filter (up)
    // and zlib's fast levels keep most of the size at a third of the cost.
    png_set_filter(png, 0, PNG_FILTER_UP);
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    return true;
}

bool WriteRow(png_structp png, png_const_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool WriteEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { Cairo().cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { Cairo().cairo_destroy(c); }
};

}  // namespace

std::string WritePngInBands(int width, int height, const DrawBand& draw, const WriteBytes& write) {
    Encoder encoder{write};
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoder, OnError, OnWarning);
    if (writer.png == nullptr) return "out of memory";
    writer.info = png_create_info_struct(writer.png);
    if (writer.info == nullptr) return "out of memory";
    png_set_write_fn(writer.png, &encoder, OnWrite, OnFlush);
    const auto failure = [&] { return std::string(encoder.message[0] != '\0' ? encoder.message : "cannot encode"); };
    if (!WriteHeader(writer.png, writer.info, width, height)) return failure();

    const int bandRows = std::min(height, BandRows);
    const std::unique_ptr<cairo_surface_t, SurfaceDeleter> band(
        Cairo().cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, bandRows));
    if (Cairo().cairo_surface_status(band.get()) != CAIRO_STATUS_SUCCESS)
        return Cairo().cairo_status_to_string(Cairo().cairo_surface_status(band.get()));
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    for (int top = 0; top < height; top += bandRows) {
        {
            const std::unique_ptr<cairo_t, ContextDeleter> cr(Cairo().cairo_create(band.get()));
            Cairo().cairo_set_source_rgb(cr.get(), 1, 1, 1);
            Cairo().cairo_paint(cr.get());
            Cairo().cairo_translate(cr.get(), 0, -top);
            draw(cr.get(), top, top + bandRows);
            if (Cairo().cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return Cairo().cairo_status_to_string(Cairo().cairo_status(cr.get()));
        }
        Cairo().cairo_surface_flush(band.get());
        const unsigned char* data = Cairo().cairo_image_surface_get_data(band.get());
        const int stride = Cairo().cairo_image_surface_get_stride(band.get());
        for (int y = 0; y < std::min(bandRows, height - top); ++y) {
            // RGB24 holds a pixel as 0x00RRGGBB in a native word.
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
                row[3 * x] = static_cast<png_byte>(pixels[x] >> 16);
                row[3 * x + 1] = static_cast<png_byte>(pixels[x] >> 8);
                row[3 * x + 2] = static_cast<png_byte>(pixels[x]);
            }
            if (!WriteRow(writer.png, row.data())) return failure();
        }
        Cairo().cairo_surface_mark_dirty(band.get());
    }
    if (!WriteEnd(writer.png, writer.info)) return failure();
    return {};
}

}  // namespace exports

#pragma once
// A cairo drawing written as a PNG one band of rows at a time: memory holds
// a band, not the picture (a 1600 × 32000 picture is 205 MB of pixels).
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace exports {

// Draws the part of the picture from pixel row `top` to `bottom` into `cr`,
// whose origin is the picture's: drawing outside the band is clipped.
using DrawBand = std::function<void(cairo_t* cr, double top, double bottom)>;
// Takes the next bytes of the file; false when they could not be written,
// and nothing more is sent.
using WriteBytes = std::function<bool(std::span<const std::uint8_t> bytes)>;

// An 8-bit RGB PNG of `width` × `height` pixels, drawn band by band on a
// white ground. Returns what went wrong in cairo or in encoding, or an
// empty string when all of it was written; `draw` may throw.
std::string WritePngInBands(int width, int height, const DrawBand& draw, const WriteBytes& write);

}  // namespace exports

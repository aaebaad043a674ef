// Layout and drawing of the piano roll, and its three encodings.
#include "export/piano_roll.hpp"

#include "export/cairo_api.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "export/png_bands.hpp"
#include "files/atomic_file.hpp"

namespace exports::roll {
namespace {

// A page: pictures wider than this wrap into rows unless --width says otherwise.
constexpr int PageWidth = 1600;
// Fewest pixels per second when the scale is chosen here: a sixth of a
// second (the solo's shortest notes) is then ten pixels wide.
constexpr double MinPixelsPerSecond = 60;
constexpr double DefaultLaneHeight = 9;
constexpr double LeftMargin = 60, RightMargin = 24;
constexpr double TitleHeight = 64;   // title, the line below it, and the legend
constexpr double BarNumberSpace = 14;  // above each row
constexpr double AxisHeight = 30;    // below each row: ticks and labels
constexpr double BottomMargin = 12;
constexpr int MaxSide = ExportOptions::Picture::MaxSide;
// Rows at most: a PDF of as many runs to thousands of pages.
constexpr int MaxRows = 10000;
constexpr double PortraitRatio = 1.4142;  // a page's height to its width, as A4
constexpr const char* Font = "DejaVu Sans";

bool IsBlackKey(std::uint8_t pitch) {
    switch ((pitch - 1) % 12) {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

// Seconds at `ticks` base ticks: inside the chord that holds it, in
// proportion (a chord's samples follow from the tick length at its start).
double SecondsAt(const TimedTune& tune, double ticks) {
    const auto& t = tune.chordTicks;
    if (t.empty()) return 0;
    auto it = std::upper_bound(t.begin(), t.end(), ticks + 1e-9);
    if (it == t.begin()) return 0;
    const std::size_t c = static_cast<std::size_t>(it - t.begin()) - 1;
    const double next = c + 1 < t.size() ? t[c + 1] : tune.totalTicks;
    const double part = next > t[c] ? (ticks - t[c]) / (next - t[c]) : 0;
    return tune.chordStart[c] + std::clamp(part, 0.0, 1.0) * tune.chordSeconds[c];
}

// The finest step of the axis whose marks stand minPixels apart: seconds,
// minutes, then hours by 1, 2 and 5 and their powers of ten, so that a row
// holds a bounded number of marks at any scale.
double NiceStep(double pixelsPerSecond, double minPixels) {
    for (double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0})
        if (step * pixelsPerSecond >= minPixels) return step;
    double hours = 1;
    for (; hours < 1e12; hours *= 10)  // a bound for the loop: layouts keep far inside it
        for (double step : {hours, 2 * hours, 5 * hours})
            if (step * 3600 * pixelsPerSecond >= minPixels) return step * 3600;
    return hours * 3600;
}

void SetColour(cairo_t* cr, double grey) { Cairo().cairo_set_source_rgb(cr, grey, grey, grey); }

// Which part of its lane a note takes: band `at` of `of`, counted from the
// top. A note alone has the whole lane; notes of two or three voices at one
// pitch at once split it, so that each stays seen. A box keeps one height:
// a note that meets another voice anywhere has its band throughout.
struct Band {
    std::uint8_t at = 0, of = 1;
};

std::vector<Band> Bands(const std::vector<TimedNote>& notes) {
    // By pitch, then start: the notes that overlap one are its neighbours.
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return notes[a].pitch != notes[b].pitch ? notes[a].pitch < notes[b].pitch : notes[a].start < notes[b].start;
    });
    std::vector<Band> bands(notes.size());
    constexpr double Overlap = 1e-9;  // touching ends do not overlap
    for (std::size_t k = 0; k < order.size(); ++k) {
        const TimedNote& n = notes[order[k]];
        bool voices[4] = {false, false, false, false};
        voices[n.voice] = true;
        // Earlier starts that reach past this one's start, and later ones that
        // start before its end.
        for (std::size_t j = k; j-- > 0;) {
            const TimedNote& m = notes[order[j]];
            if (m.pitch != n.pitch) break;
            if (m.start + m.seconds > n.start + Overlap) voices[m.voice] = true;
            if (n.start - m.start > 600) break;  // no note lasts ten minutes
        }
        for (std::size_t j = k + 1; j < order.size(); ++j) {
            const TimedNote& m = notes[order[j]];
            if (m.pitch != n.pitch || m.start >= n.start + n.seconds - Overlap) break;
            voices[m.voice] = true;
        }
        Band& b = bands[order[k]];
        b.of = 0;
        for (int v = 1; v <= 3; ++v) {
            if (v == n.voice) b.at = b.of;
            b.of = static_cast<std::uint8_t>(b.of + voices[v]);
        }
    }
    return bands;
}

// Text whose left (alignX 0), centre (0.5) or right (1) edge is at x, and
// whose middle is at y.
void Text(cairo_t* cr, double x, double y, const std::string& text, double size, bool bold = false,
          double alignX = 0.0) {
    Cairo().cairo_select_font_face(cr, Font, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    Cairo().cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    Cairo().cairo_text_extents(cr, text.c_str(), &e);
    cairo_font_extents_t f;
    Cairo().cairo_font_extents(cr, &f);
    Cairo().cairo_move_to(cr, x - alignX * e.x_advance, y + (f.ascent - f.descent) / 2);
    Cairo().cairo_show_text(cr, text.c_str());
}

// The powers of two of bars apart that lines or numbers stand, so that
// they keep `pixels` apart: 1, 2, 4, ...; none but the first bar's where a
// bar takes no room at all.
std::size_t Every(double barPixels, double pixels) {
    constexpr std::size_t Farthest = std::size_t{1} << 40;
    std::size_t every = 1;
    while (every < Farthest && barPixels * double(every) < pixels) every *= 2;
    return every;
}

// The start of every bar in seconds, the closing line included; empty when
// the tune shows no bar.
std::vector<double> BarStarts(const TimedTune& tune) {
    std::vector<double> starts;
    if (!tune.barTicks) return starts;
    const int bar = *tune.barTicks;
    for (long k = 0; double(k * bar) <= tune.totalTicks + 1e-9; ++k) starts.push_back(SecondsAt(tune, double(k * bar)));
    return starts;
}

struct Drawing {
    cairo_t* cr;
    const ExportInput& input;
    const TimedTune& tune;
    const Layout& layout;
    const std::vector<Band>& bands;  // one per note
    const std::vector<double>& barStarts;  // seconds, one per bar line (BarStarts)

    void Header(int page) const {
        SetColour(cr, 0.1);
        std::string title = Title(input, tune);
        if (layout.pages > 1)
            title += " \u00b7 page " + std::to_string(page + 1) + " of " + std::to_string(layout.pages);
        Text(cr, LeftMargin, 20, title, 18, true);
        std::string sub;
        if (tune.barTicks) {
            const double bar = SecondsAt(tune, *tune.barTicks) - SecondsAt(tune, 0);
            char buf[96];
            std::snprintf(buf, sizeof buf, "bar lines every %d base ticks (%.2f s)", *tune.barTicks, bar);
            sub = buf;
        } else {
            sub = "no bar lines: the rhythm shows no bar length";
        }
        if (layout.from > 0 || layout.to < tune.seconds)
            sub += " \u00b7 from " + Seconds(layout.from) + " to " + Seconds(layout.to);
        SetColour(cr, 0.35);
        Text(cr, LeftMargin, 44, sub, 12);
        // The legend, at the right: the voices that sound.
        double x = layout.width - RightMargin;
        for (int v = 3; v >= 1; --v) {
            bool used = false;
            for (const TimedNote& n : tune.notes) used = used || n.voice == v;
            if (!used) continue;
            const std::string label = "voice " + std::to_string(v);
            Cairo().cairo_select_font_face(cr, Font, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            Cairo().cairo_set_font_size(cr, 13);
            cairo_text_extents_t e;
            Cairo().cairo_text_extents(cr, label.c_str(), &e);
            x -= e.x_advance;
            SetColour(cr, 0.15);
            Text(cr, x, 20, label, 13);
            x -= 24;
            const Colour c = VoiceColours[v - 1];
            Cairo().cairo_rectangle(cr, x + 0.5, 14.5, 18, 11);
            Cairo().cairo_set_source_rgb(cr, c.r, c.g, c.b);
            Cairo().cairo_fill_preserve(cr);
            Cairo().cairo_set_source_rgb(cr, c.r * 0.6, c.g * 0.6, c.b * 0.6);
            Cairo().cairo_set_line_width(cr, 1);
            Cairo().cairo_stroke(cr);
            x -= 18;
        }
    }

    double RowEnd(int r) const { return std::min(layout.from + (r + 1) * layout.rowSeconds, layout.to); }

    void Lanes(int r) const {
        const double x0 = layout.plotLeft, x1 = layout.X(r, RowEnd(r));
        for (int p = layout.lowPitch; p <= layout.highPitch; ++p) {
            const auto pitch = static_cast<std::uint8_t>(p);
            SetColour(cr, IsBlackKey(pitch) ? 0.925 : 1.0);
            Cairo().cairo_rectangle(cr, x0, layout.Y(r, pitch), x1 - x0, layout.laneHeight);
            Cairo().cairo_fill(cr);
        }
        // A darker line under every C: the octaves stand out.
        Cairo().cairo_set_line_width(cr, 1);
        for (int p = layout.lowPitch; p <= layout.highPitch; ++p) {
            const auto pitch = static_cast<std::uint8_t>(p);
            if ((pitch - 1) % 12 != 0) continue;
            const double y = std::round(layout.Y(r, pitch) + layout.laneHeight) - 0.5;
            SetColour(cr, 0.78);
            Cairo().cairo_move_to(cr, x0, y);
            Cairo().cairo_line_to(cr, x1, y);
            Cairo().cairo_stroke(cr);
        }
    }

    void BarLines(int r) const {
        const double top = layout.RowTop(r), bottom = top + layout.rowHeight;
        const double rowStart = layout.from + r * layout.rowSeconds, rowEnd = RowEnd(r);
        Cairo().cairo_set_line_width(cr, 1);
        if (!tune.barTicks) {
            // Faint lines at the axis's ticks instead, to read times against.
            const double step = NiceStep(layout.pixelsPerSecond, 60);
            for (long k = std::lround(std::ceil(rowStart / step - 1e-9)); double(k) * step <= rowEnd + 1e-9; ++k) {
                const double t = double(k) * step;
                const double x = std::round(layout.X(r, t)) + 0.5;
                SetColour(cr, 0.86);
                Cairo().cairo_move_to(cr, x, top);
                Cairo().cairo_line_to(cr, x, bottom);
                Cairo().cairo_stroke(cr);
            }
            return;
        }
        // Bar lines closer than a few pixels would only grey the row: then
        // every second, fourth, ... bar has its line, and numbers keep room
        // for their digits the same way.
        const double barPixels = (SecondsAt(tune, *tune.barTicks) - SecondsAt(tune, 0)) * layout.pixelsPerSecond;
        const std::size_t lineEvery = Every(barPixels, 3), numberEvery = Every(barPixels, 26);
        const auto first = std::lower_bound(barStarts.begin(), barStarts.end(), rowStart - 1e-9);
        for (auto at = first; at != barStarts.end() && *at <= rowEnd + 1e-9; ++at) {
            const std::size_t k = static_cast<std::size_t>(at - barStarts.begin());
            if (k % lineEvery != 0) continue;
            const double t = *at;
            const double x = std::round(layout.X(r, t)) + 0.5;
            SetColour(cr, 0.62);
            Cairo().cairo_move_to(cr, x, top);
            Cairo().cairo_line_to(cr, x, bottom);
            Cairo().cairo_stroke(cr);
            if (k % numberEvery == 0 && t < tune.seconds - 1e-9) {  // no number on the closing line
                SetColour(cr, 0.45);
                Text(cr, x + 2, top - BarNumberSpace / 2, std::to_string(k + 1), 9);
            }
        }
    }

    void Notes(int r) const {
        const double rowStart = layout.from + r * layout.rowSeconds, rowEnd = RowEnd(r);
        Cairo().cairo_save(cr);
        Cairo().cairo_rectangle(cr, layout.plotLeft, layout.RowTop(r), layout.X(r, rowEnd) - layout.plotLeft,
                        layout.rowHeight);
        Cairo().cairo_clip(cr);
        Cairo().cairo_set_line_width(cr, 1);
        for (const TimedNote& n : tune.notes) {
            const double end = n.start + n.seconds;
            if (end <= rowStart || n.start >= rowEnd) continue;
            if (n.pitch < layout.lowPitch || n.pitch > layout.highPitch) continue;
            // Boxes sit on whole pixels, a pixel short of the next note's
            // start, so that a repeated note shows as two boxes.
            const double x0 = std::round(layout.X(r, std::max(n.start, rowStart)));
            double x1 = std::round(layout.X(r, std::min(end, rowEnd)));
            if (end <= rowEnd && x1 - x0 >= 3) x1 -= 1;
            x1 = std::max(x1, x0 + 1);
            // Voices in unison share the lane, one band each, top to bottom
            // in voice order.
            const Band band = bands[static_cast<std::size_t>(&n - tune.notes.data())];
            const double lane = layout.Y(r, n.pitch), part = layout.laneHeight / band.of;
            const double y0 = std::round(lane + band.at * part), y1 = std::round(lane + (band.at + 1) * part);
            const Colour c = VoiceColours[n.voice - 1];
            Cairo().cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
            Cairo().cairo_set_source_rgba(cr, c.r, c.g, c.b, FillAlpha);
            Cairo().cairo_fill(cr);
            // The outline: overlapping voices stay told apart.
            if (x1 - x0 >= 3 && y1 - y0 >= 4) {
                Cairo().cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, x1 - x0 - 1, y1 - y0 - 1);
                Cairo().cairo_set_source_rgb(cr, c.r * 0.55, c.g * 0.55, c.b * 0.55);
                Cairo().cairo_stroke(cr);
            }
        }
        Cairo().cairo_restore(cr);
    }

    void PitchLabels(int r) const {
        // Every natural note where the lanes are tall enough, else C (bold)
        // and G, a fifth apart, so that no label crowds its neighbours.
        const bool every = layout.laneHeight >= 11;
        const double size = std::clamp(layout.laneHeight * 1.05, 8.0, 11.0);
        for (int p = layout.lowPitch; p <= layout.highPitch; ++p) {
            const auto pitch = static_cast<std::uint8_t>(p);
            const bool isC = (pitch - 1) % 12 == 0;
            const bool isG = (pitch - 1) % 12 == 7;
            if (!isC && !(every && !IsBlackKey(pitch)) && !(isG && layout.laneHeight >= 6)) continue;
            SetColour(cr, isC ? 0.15 : 0.45);
            Text(cr, layout.plotLeft - 6, layout.Y(r, pitch) + layout.laneHeight / 2, music::PitchName(pitch), size, isC,
                 1.0);
        }
    }

    void Axis(int r) const {
        const double rowStart = layout.from + r * layout.rowSeconds, rowEnd = RowEnd(r);
        const double y = layout.RowTop(r) + layout.rowHeight;
        const double x0 = layout.plotLeft, x1 = layout.X(r, rowEnd);
        SetColour(cr, 0.3);
        Cairo().cairo_set_line_width(cr, 1);
        Cairo().cairo_rectangle(cr, x0 + 0.5, layout.RowTop(r) + 0.5, x1 - x0 - 1, layout.rowHeight - 1);
        Cairo().cairo_stroke(cr);
        const double step = NiceStep(layout.pixelsPerSecond, 60);
        double minor = step;  // the finest whole part of a step that keeps 20 pixels apart
        for (int parts : {2, 4, 5, 10})
            if (step / parts * layout.pixelsPerSecond >= 20) minor = step / parts;
        // Ticks counted in whole steps, so that no sum drifts (or shows -0).
        const long perMajor = std::lround(step / minor);
        for (long k = std::lround(std::ceil(rowStart / minor - 1e-9)); double(k) * minor <= rowEnd + 1e-9; ++k) {
            const double t = double(k) * minor;
            const double x = std::round(layout.X(r, t)) + 0.5;
            const bool major = k % perMajor == 0;
            SetColour(cr, 0.3);
            Cairo().cairo_move_to(cr, x, y);
            Cairo().cairo_line_to(cr, x, y + (major ? 6 : 3));
            Cairo().cairo_stroke(cr);
            if (major) {
                char buf[32];
                std::snprintf(buf, sizeof buf, step < 1 ? "%.1f" : "%.0f", t);
                Text(cr, x, y + 16, buf, 10, false, 0.5);
            }
        }
        SetColour(cr, 0.45);
        Text(cr, layout.plotLeft - 14, y + 16, "s", 10, false, 1.0);
    }

    void Row(int r) const {
        Lanes(r);
        BarLines(r);
        Notes(r);
        PitchLabels(r);
        Axis(r);
    }

    void Page(int page) const {
        Cairo().cairo_set_source_rgb(cr, 1, 1, 1);
        Cairo().cairo_paint(cr);
        Header(page);
        const int first = page * layout.rowsPerPage;
        for (int r = first; r < std::min(layout.rows, first + layout.rowsPerPage); ++r) Row(r);
    }

    // The header and the rows that reach into pixel rows top..bottom of a
    // one-page picture, in the order Page draws them, on a white ground.
    void PixelRows(double top, double bottom) const {
        constexpr double Slack = 8;  // what text may reach past its space
        if (top < layout.top) Header(0);
        for (int r = 0; r < layout.rows; ++r) {
            const double rowTop = layout.RowTop(r) - BarNumberSpace - Slack;
            const double rowBottom = layout.RowTop(r) + layout.rowHeight + AxisHeight + Slack;
            if (rowBottom > top && rowTop < bottom) Row(r);
        }
    }
};

// Where cairo's encoders put their bytes as they make them: memory, or a
// file's descriptor.
struct Output {
    std::vector<std::uint8_t>* memory = nullptr;
    int fd = -1;
    std::string path;  // for messages
    int error = 0;     // errno of the first failed write
};

cairo_status_t WriteOut(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Output*>(closure);
    if (out->memory != nullptr) {
        out->memory->insert(out->memory->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    }
    if (out->error == 0) out->error = files::WriteAll(out->fd, {data, length});
    return out->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

// A failed write is told as the file's; anything else as the drawing's.
void Check(cairo_status_t status, const Output& out) {
    if (out.error != 0) throw files::FileError("cannot write '" + out.path + "': " + std::strerror(out.error));
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot draw the picture: ") + Cairo().cairo_status_to_string(status));
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { Cairo().cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { Cairo().cairo_destroy(c); }
};

void Encode(const ExportInput& input, const TimedTune& tune, const Layout& layout, PictureKind kind, Output& out);

TimedTune TimeInput(const ExportInput& input) {
    return TimeNotes(input.music, input.engine, input.tickLength, input.speed, input.placed);
}

// The options are checked before the file is touched; the picture then
// goes straight into the file's temporary, named when complete.
ExportReport Write(const ExportInput& input, const OutputTarget& target, PictureKind kind) {
    const TimedTune tune = TimeInput(input);
    const Layout layout = MakeLayout(tune, input.options.picture, kind == PictureKind::Pdf);
    files::AtomicFileOptions options;
    options.overwrite = target.overwrite;
    files::AtomicFile file(target.path, options);
    Output out;
    out.fd = file.fd();
    out.path = target.path;
    Encode(input, tune, layout, kind, out);
    file.Commit();
    ExportReport report;
    const char* what = "";
    switch (kind) {
        case PictureKind::Png: what = "PNG"; break;
        case PictureKind::Svg: what = "SVG"; break;
        case PictureKind::Pdf: what = "PDF"; break;
    }
    report.wrote = target.path + " (a " + std::to_string(layout.width) + " \u00d7 " + std::to_string(layout.height) +
                   " " + what + " piano roll in " + std::to_string(layout.rows) + (layout.rows == 1 ? " row" : " rows");
    if (layout.pages > 1) report.wrote += " on " + std::to_string(layout.pages) + " pages";
    report.wrote += ")";
    return report;
}

// The fewest pixels a second that draw `section` seconds a pixel wide, in
// three figures rounded up, so that the value told is one that works.
double AtLeastOnePixel(double section) {
    const double least = 1 / section;
    const double unit = std::pow(10.0, std::floor(std::log10(least)) - 2);
    double shown = std::ceil(least / unit) * unit;
    if (shown * section < 1) shown += unit;
    return shown;
}

// A number in `digits` figures: the least scale that works in three, the
// one given in enough to tell it from that.
std::string Number(double x, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", digits, x);
    return buf;
}

// Rows a layout may take: more would make a PDF of thousands of pages, or
// a picture that no side of MaxSide holds.
int Rows(double needed, bool scaleGiven) {
    if (needed > MaxRows) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", needed);
        throw std::runtime_error(std::string("the picture would take ") + buf + " rows, and " +
                                 std::to_string(MaxRows) + " is the most: give a section with --start-time and --end-time" +
                                 (scaleGiven ? ", a smaller --pixels-per-second" : ", a --pixels-per-second below 60") +
                                 " or a larger --width");
    }
    return std::max(1, static_cast<int>(needed));
}

}  // namespace

Layout MakeLayout(const TimedTune& tune, const ExportOptions::Picture& o, bool paged) {
    Layout l;
    l.from = o.from.value_or(0);
    l.to = std::min(o.to.value_or(tune.seconds), tune.seconds);
    if (tune.seconds <= 0) throw std::runtime_error("there is nothing to draw: the score holds no chords");
    if (l.from < 0) throw std::runtime_error("--start-time must not be negative");
    if (o.to && *o.to <= l.from)
        throw std::runtime_error("--end-time (" + Seconds(*o.to) + ") must come after --start-time (" + Seconds(l.from) + ")");
    if (l.from >= tune.seconds)
        throw std::runtime_error("--start-time " + Seconds(l.from) + " is past the end of the tune (" +
                                 Seconds(tune.seconds) + ")");
    using Limits = ExportOptions::Picture;
    if (o.width && (*o.width < Limits::MinWidth || *o.width > MaxSide))
        throw std::runtime_error("--width must be " + std::to_string(Limits::MinWidth) + " to " +
                                 std::to_string(MaxSide) + " pixels");
    if (o.height && (*o.height < Limits::MinHeight || *o.height > MaxSide))
        throw std::runtime_error("--height must be " + std::to_string(Limits::MinHeight) + " to " +
                                 std::to_string(MaxSide) + " pixels");
    if (o.pixelsPerSecond && !(*o.pixelsPerSecond > 0 && *o.pixelsPerSecond <= Limits::MaxPixelsPerSecond))
        throw std::runtime_error("--pixels-per-second must be above 0 and at most " +
                                 std::to_string(static_cast<int>(Limits::MaxPixelsPerSecond)));
    const double section = l.to - l.from;
    // Less than a pixel for all of it draws nothing, and would wrap at no
    // width; too few pixels for any marks are bounded by NiceStep.
    if (o.pixelsPerSecond && section * *o.pixelsPerSecond < 1) {
        const std::string what =
            (l.from > 0 || l.to < tune.seconds ? "the section's " : "the tune's ") + Seconds(section);
        const double least = AtLeastOnePixel(section);
        if (least > Limits::MaxPixelsPerSecond)
            throw std::runtime_error(what + " is less than a pixel wide at any --pixels-per-second: give a longer "
                                            "section, or leave --pixels-per-second out to fill the row");
        throw std::runtime_error("--pixels-per-second " + Number(*o.pixelsPerSecond, 6) + " draws " + what +
                                 " less than a pixel wide: give at least " + Number(least, 3) +
                                 ", or leave it out to fill the rows");
    }

    // Lanes: the notes of the section, a semitone of room either side, at
    // least an octave in all.
    int low = 64, high = 0;
    for (const TimedNote& n : tune.notes)
        if (n.start < l.to && n.start + n.seconds > l.from) {
            low = std::min<int>(low, n.pitch);
            high = std::max<int>(high, n.pitch);
        }
    if (low > high) low = high = 49;
    low = std::max(1, low - 1);
    high = std::min(63, high + 1);
    while (high - low < 12) {
        if (high < 63) ++high;
        if (high - low < 12 && low > 1) --low;
    }
    l.lowPitch = static_cast<std::uint8_t>(low);
    l.highPitch = static_cast<std::uint8_t>(high);
    const int lanes = high - low + 1;

    // Width and scale: a page wide, in as many rows as the scale needs.
    l.plotLeft = LeftMargin;
    if (o.pixelsPerSecond) {
        l.pixelsPerSecond = *o.pixelsPerSecond;
        const double needed = std::ceil(section * l.pixelsPerSecond) + LeftMargin + RightMargin;
        l.width = o.width ? *o.width : static_cast<int>(std::min<double>(PageWidth, std::max(needed, 300.0)));
        l.plotWidth = l.width - LeftMargin - RightMargin;
        l.rowSeconds = l.plotWidth / l.pixelsPerSecond;
        l.rows = Rows(std::ceil(section / l.rowSeconds - 1e-9), true);
    } else {
        l.width = o.width.value_or(PageWidth);
        l.plotWidth = l.width - LeftMargin - RightMargin;
        l.rows = Rows(std::ceil(section * MinPixelsPerSecond / l.plotWidth), false);
        l.rowSeconds = section / l.rows;
        l.pixelsPerSecond = l.plotWidth / l.rowSeconds;
    }
    l.rowGap = AxisHeight + BarNumberSpace;
    l.top = TitleHeight + BarNumberSpace;
    const double fixed = l.top + BottomMargin + AxisHeight + (l.rows - 1) * l.rowGap;
    if (o.height) {
        l.height = *o.height;
        l.laneHeight = (l.height - fixed) / l.rows / lanes;
        if (l.laneHeight < 2)
            throw std::runtime_error("--height " + std::to_string(*o.height) + " is too small for " +
                                     std::to_string(l.rows) + (l.rows == 1 ? " row" : " rows") + " of " +
                                     std::to_string(lanes) +
                                     " lanes: give a larger --height, a larger --width or a section");
        l.rowsPerPage = l.rows;
    } else {
        l.laneHeight = DefaultLaneHeight;
        l.rowsPerPage = l.rows;
        if (paged) {
            // As many rows as fit a page of a portrait sheet's proportions.
            const double pageHeight = l.width * PortraitRatio;
            const double perRow = lanes * l.laneHeight + l.rowGap;
            const int fit = static_cast<int>((pageHeight - l.top - BottomMargin - AxisHeight + l.rowGap) / perRow);
            l.rowsPerPage = std::clamp(fit, 1, l.rows);
        }
        l.pages = (l.rows + l.rowsPerPage - 1) / l.rowsPerPage;
        const double pageFixed = l.top + BottomMargin + AxisHeight + (l.rowsPerPage - 1) * l.rowGap;
        l.height = static_cast<int>(std::ceil(pageFixed + l.rowsPerPage * lanes * l.laneHeight));
    }
    l.rowHeight = lanes * l.laneHeight;
    if (l.height > MaxSide && !paged)
        throw std::runtime_error("the picture would be " + std::to_string(l.height) +
                                 " pixels high: give a larger --width, a smaller --pixels-per-second, or a "
                                 "section with --start-time and --end-time");
    return l;
}

namespace {

// A PNG is drawn and written a band at a time (export/png_bands.hpp).
void EncodePng(Drawing drawing, Output& out) {
    const std::string problem = WritePngInBands(
        drawing.layout.width, drawing.layout.height,
        [&](cairo_t* cr, double top, double bottom) {
            drawing.cr = cr;
            drawing.PixelRows(top, bottom);
        },
        [&](std::span<const std::uint8_t> bytes) {
            return WriteOut(&out, bytes.data(), static_cast<unsigned int>(bytes.size())) == CAIRO_STATUS_SUCCESS;
        });
    Check(CAIRO_STATUS_SUCCESS, out);  // a failed write is told as the file's
    if (!problem.empty()) throw std::runtime_error("cannot draw the picture: " + problem);
}

void Encode(const ExportInput& input, const TimedTune& tune, const Layout& layout, PictureKind kind, Output& out) {
    const std::vector<Band> bands = Bands(tune.notes);
    const std::vector<double> barStarts = BarStarts(tune);
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
    switch (kind) {
        case PictureKind::Png: return EncodePng({nullptr, input, tune, layout, bands, barStarts}, out);
        case PictureKind::Svg:
            surface.reset(Cairo().cairo_svg_surface_create_for_stream(WriteOut, &out, layout.width, layout.height));
            break;
        case PictureKind::Pdf:
            surface.reset(Cairo().cairo_pdf_surface_create_for_stream(WriteOut, &out, layout.width, layout.height));
            break;
    }
    Check(Cairo().cairo_surface_status(surface.get()), out);
    {
        std::unique_ptr<cairo_t, ContextDeleter> cr(Cairo().cairo_create(surface.get()));
        const Drawing drawing{cr.get(), input, tune, layout, bands, barStarts};
        for (int page = 0; page < layout.pages; ++page) {
            if (page > 0) Cairo().cairo_show_page(cr.get());
            drawing.Page(page);
        }
        Check(Cairo().cairo_status(cr.get()), out);
    }
    Cairo().cairo_surface_finish(surface.get());
    Check(Cairo().cairo_surface_status(surface.get()), out);
}

}  // namespace

std::vector<std::uint8_t> DrawPicture(const ExportInput& input, PictureKind kind) {
    const TimedTune tune = TimeInput(input);
    std::vector<std::uint8_t> bytes;
    Output out;
    out.memory = &bytes;
    Encode(input, tune, MakeLayout(tune, input.options.picture, kind == PictureKind::Pdf), kind, out);
    return bytes;
}

ExportReport WritePng(const ExportInput& input, const OutputTarget& target) {
    return Write(input, target, PictureKind::Png);
}
ExportReport WriteSvg(const ExportInput& input, const OutputTarget& target) {
    return Write(input, target, PictureKind::Svg);
}
ExportReport WritePdf(const ExportInput& input, const OutputTarget& target) {
    return Write(input, target, PictureKind::Pdf);
}

}  // namespace exports::roll

#if defined(__SANITIZE_ADDRESS__)
#define SPEAKER_ROLL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SPEAKER_ROLL_ASAN 1
#endif
#endif
#if defined(SPEAKER_ROLL_ASAN)
// cairo 1.16 keeps a few fontconfig patterns of the fonts it used until the
// process ends, beyond reach of its own cleanup; they are not this code's,
// and a command's output stays as it is without a sanitizer.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

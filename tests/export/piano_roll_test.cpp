// The piano roll, checked by reading the pictures back: the pixels of a
// small tune whose notes are known, the shapes of its SVG, and the three
// built-in tunes written in every encoding.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "export/piano_roll.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/rhythm.hpp"
#include "tests/support/expect_throw_msg.hpp"
#include "tunes/tunes.hpp"

namespace {

namespace fs = std::filesystem;
using exports::roll::Layout;
using exports::roll::PictureKind;
using exports::roll::TimedNote;
using exports::roll::TimedTune;

std::string TestPath(const std::string& name) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    // The build's own too: two builds' tests may run at once.
    const std::string build = std::to_string(std::hash<std::string>{}(SPEAKER_BUILD_DIR) % 1000000);
    std::string test = std::string(t->test_suite_name()) + "." + t->name() + "." + name;
    for (char& c : test)
        if (c == '/') c = '_';
    return testing::TempDir() + "speaker_roll." + build + "." + test;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// A tune of known notes on PulseSynth: a tick length of 720 makes one base
// tick exactly one second (150 × 720 samples at 108,000 a second).
//   voice 1: C4 for 1 s, a rest, E4 (1 s), then G4 twice (a repeated note)
//   voice 2: from octave 3: A3 for 2 s, a rest, then D4 for 2 s (the
//            nearer D)
//   voice 3: from octave 2: a rest, then C2 for 2 s
struct KnownTune {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    exports::ExportOptions options;
    KnownTune() {
        music->SetNoteObserver(&placed);
        music->Voice1("CRE GG", 7);
        music->Voice2("d*2A/R*D", 9);
        music->Voice3("ddR*2C", 7);
        music->SetTickLength(720);
    }
    exports::ExportInput Input() const {
        return {"known", *music, placed.notes(), synth::EngineKind::Pulse, 720, 1.0, options};
    }
};

struct Note {
    std::uint8_t voice, pitch;
    double start, seconds;
};
constexpr Note Known[] = {
    {1, 49, 0, 1}, {1, 53, 2, 1}, {1, 56, 3, 1}, {1, 56, 4, 1},
    {2, 46, 0, 2}, {2, 51, 3, 2},
    {3, 25, 1, 2},
};

TEST(TimeNotes, KnownTuneInSecondsAndTicks) {
    const KnownTune t;
    const TimedTune placed = exports::roll::TimeNotes(*t.music, synth::EngineKind::Pulse, 720, 1.0, t.placed.notes());
    EXPECT_DOUBLE_EQ(placed.seconds, 5.0);
    ASSERT_EQ(placed.notes.size(), std::size(Known));
    for (std::size_t i = 0; i < std::size(Known); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed.notes[i].voice, Known[i].voice);
        EXPECT_EQ(placed.notes[i].pitch, Known[i].pitch);
        EXPECT_DOUBLE_EQ(placed.notes[i].start, Known[i].start);
        EXPECT_DOUBLE_EQ(placed.notes[i].seconds, Known[i].seconds);
        EXPECT_DOUBLE_EQ(placed.notes[i].startTicks, Known[i].start);
    }
}

// What a pixel shows: the voice whose colour it is nearest, or 0 for the
// lanes behind the notes.
struct Pixel {
    double r, g, b;
};

double Distance(Pixel p, double r, double g, double b) {
    return std::hypot(p.r - r, p.g - g, p.b - b);
}

int Classify(Pixel p) {
    int best = 0;
    double bestDistance = 1e9;
    for (double lane : {1.0, 0.925, 0.78, 0.62, 0.86}) {
        const double d = Distance(p, lane, lane, lane);
        if (d < bestDistance) bestDistance = d, best = 0;
    }
    for (int v = 0; v < 3; ++v) {
        const exports::roll::Colour c = exports::roll::VoiceColours[v];
        for (double lane : {1.0, 0.925}) {
            const double a = exports::roll::FillAlpha;
            const double d = Distance(p, a * c.r + (1 - a) * lane, a * c.g + (1 - a) * lane, a * c.b + (1 - a) * lane);
            if (d < bestDistance) bestDistance = d, best = v + 1;
        }
    }
    return best;
}

struct Png {
    cairo_surface_t* surface;
    explicit Png(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Png() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    Pixel At(double x, double y) const {
        const auto* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<int>(y) * stride);
        const std::uint32_t* px = row + static_cast<int>(x);
        return {((*px >> 16) & 0xFF) / 255.0, ((*px >> 8) & 0xFF) / 255.0, (*px & 0xFF) / 255.0};
    }
};

TEST(PianoRollPng, EachNoteHasItsVoicesColourAndTheGapsDoNot) {
    KnownTune t;
    t.options.picture.width = 800;
    const std::string path = TestPath("known.png");
    fs::remove(path);
    exports::roll::WritePng(t.Input(), {path, false});
    const Png png(path);
    ASSERT_TRUE(png.ok());
    const TimedTune placed = exports::roll::TimeNotes(*t.music, synth::EngineKind::Pulse, 720, 1.0, t.placed.notes());
    const Layout layout = exports::roll::MakeLayout(placed, t.options.picture);
    EXPECT_EQ(png.width(), 800);
    EXPECT_EQ(png.height(), layout.height);
    ASSERT_EQ(layout.rows, 1);
    const auto y = [&](std::uint8_t pitch) { return layout.Y(0, pitch) + layout.laneHeight / 2; };
    for (const Note& n : Known) {
        SCOPED_TRACE(std::to_string(n.voice) + " at " + std::to_string(n.start));
        // Inside the note, a little from each end, and a lane above and below.
        for (double part : {0.1, 0.5, 0.9})
            EXPECT_EQ(Classify(png.At(layout.X(0, n.start + part * n.seconds), y(n.pitch))), n.voice);
        EXPECT_EQ(Classify(png.At(layout.X(0, n.start + 0.5 * n.seconds), y(n.pitch + 1))), 0);
        EXPECT_EQ(Classify(png.At(layout.X(0, n.start + 0.5 * n.seconds), y(n.pitch - 1))), 0);
    }
    // The rests: voice 1 at 1..2 s, voice 2 at 2..3 s, voice 3 before 1 s.
    EXPECT_EQ(Classify(png.At(layout.X(0, 1.5), y(49))), 0);
    EXPECT_EQ(Classify(png.At(layout.X(0, 1.5), y(53))), 0);
    EXPECT_EQ(Classify(png.At(layout.X(0, 2.5), y(46))), 0);
    EXPECT_EQ(Classify(png.At(layout.X(0, 0.5), y(25))), 0);
    // The repeated G4 is two boxes: the column before the second one's start
    // is not voice 1's.
    EXPECT_EQ(Classify(png.At(std::round(layout.X(0, 4.0)) - 1, y(56))), 0);
    EXPECT_EQ(Classify(png.At(std::round(layout.X(0, 4.0)) + 1, y(56))), 1);
}

// Two voices on one pitch at once share its lane, a band each, for the
// whole of each note (a box keeps one height).
TEST(PianoRollPng, VoicesInUnisonSplitTheLane) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    music->Voice1("*2C", 4);  // C4 from 0 to 2 s
    music->Voice2("RC", 3);   // C4 from 1 to 2 s
    music->SetTickLength(720);
    exports::ExportOptions options;
    options.picture.width = 600;
    options.picture.height = 600;  // lanes tall enough to halve
    const std::string path = TestPath("unison.png");
    exports::roll::WritePng({"unison", *music, placed.notes(), synth::EngineKind::Pulse, 720, 1.0, options}, {path, true});
    const Png png(path);
    ASSERT_TRUE(png.ok());
    const Layout layout = exports::roll::MakeLayout(
        exports::roll::TimeNotes(*music, synth::EngineKind::Pulse, 720, 1.0, placed.notes()), options.picture);
    const double top = layout.Y(0, 49) + layout.laneHeight / 4, bottom = layout.Y(0, 49) + layout.laneHeight * 3 / 4;
    EXPECT_EQ(Classify(png.At(layout.X(0, 0.5), top)), 1);
    EXPECT_EQ(Classify(png.At(layout.X(0, 0.5), bottom)), 0);
    EXPECT_EQ(Classify(png.At(layout.X(0, 1.5), top)), 1);
    EXPECT_EQ(Classify(png.At(layout.X(0, 1.5), bottom)), 2);
}

TEST(PianoRollPng, SectionAndRowsFollowTheOptions) {
    KnownTune t;
    t.options.picture.from = 3.0;
    t.options.picture.to = 5.0;
    t.options.picture.width = 600;
    const TimedTune placed = exports::roll::TimeNotes(*t.music, synth::EngineKind::Pulse, 720, 1.0, t.placed.notes());
    Layout layout = exports::roll::MakeLayout(placed, t.options.picture);
    EXPECT_EQ(layout.rows, 1);
    EXPECT_DOUBLE_EQ(layout.X(0, 3.0), layout.plotLeft);
    EXPECT_DOUBLE_EQ(layout.X(0, 5.0), layout.plotLeft + layout.plotWidth);
    // The lanes hold the section's notes only (D4 to G4), widened to an
    // octave: C4 to C5.
    EXPECT_EQ(layout.lowPitch, 48);
    EXPECT_EQ(layout.highPitch, 60);
    // A scale too large for one row wraps: 100 pixels a second of 5 s on a
    // 300-pixel picture.
    t.options.picture = {};
    t.options.picture.width = 300;
    t.options.picture.pixelsPerSecond = 100;
    layout = exports::roll::MakeLayout(placed, t.options.picture);
    EXPECT_EQ(layout.rows, 3);
    t.options.picture.height = 900;
    EXPECT_EQ(exports::roll::MakeLayout(placed, t.options.picture).height, 900);
}

TEST(PianoRollPng, RefusesSectionsAndSizesItCannotDraw) {
    KnownTune t;
    const TimedTune placed = exports::roll::TimeNotes(*t.music, synth::EngineKind::Pulse, 720, 1.0, t.placed.notes());
    using Picture = exports::ExportOptions::Picture;
    const auto with = [](void (*set)(Picture&)) {
        Picture p;
        set(p);
        return p;
    };
    struct Case {
        Picture options;
        const char* message;
    };
    const Case cases[] = {
        {with([](Picture& p) { p.from = 6.0; }), "--start-time 6.0 s is past the end of the tune (5.0 s)"},
        {with([](Picture& p) { p.from = 3.0, p.to = 2.0; }), "--end-time (2.0 s) must come after --start-time (3.0 s)"},
        {with([](Picture& p) { p.width = 100; }), "--width must be 300 to 32000 pixels"},
        {with([](Picture& p) { p.height = 150; }),
         "--height 150 is too small for 1 row of 34 lanes: give a larger --height, a larger --width or a section"},
        {with([](Picture& p) { p.pixelsPerSecond = 0.0; }), "--pixels-per-second must be above 0 and at most 10000"},
        // Scales that draw the section in less than a pixel: the least that
        // works is told, and works.
        {with([](Picture& p) { p.pixelsPerSecond = 4.9e-324; }),
         "--pixels-per-second 4.94066e-324 draws the tune's 5.0 s less than a pixel wide: give at least 0.2, or leave "
         "it out to fill the rows"},
        {with([](Picture& p) { p.pixelsPerSecond = 0.1999; }),
         "--pixels-per-second 0.1999 draws the tune's 5.0 s less than a pixel wide: give at least 0.2, or leave it out "
         "to fill the rows"},
        {with([](Picture& p) { p.from = 1.0, p.to = 1.00001, p.pixelsPerSecond = 100.0; }),
         "the section's 0.0 s is less than a pixel wide at any --pixels-per-second: give a longer section, or leave "
         "--pixels-per-second out to fill the row"},
    };
    for (const Case& c : cases)
        EXPECT_THROW_MSG(exports::roll::MakeLayout(placed, c.options), std::runtime_error, c.message);
    Picture least;
    least.pixelsPerSecond = 0.2;
    EXPECT_EQ(exports::roll::MakeLayout(placed, least).rows, 1);
    // A score without chords: nothing to draw, and no empty picture either.
    const auto empty = std::make_unique<music::Music>();
    const TimedTune nothing = exports::roll::TimeNotes(*empty, synth::EngineKind::Wave, {}, 1.0, {});
    EXPECT_THROW_MSG(exports::roll::MakeLayout(nothing, {}), std::runtime_error,
                     "there is nothing to draw: the score holds no chords");
}

// The known tune slowed to 45,510 s: more rows than any picture should
// take at most scales, and one row at the smallest.
struct LongTune : KnownTune {
    LongTune() { music->SetTickLength(65535); }
    TimedTune Timed() const {
        return exports::roll::TimeNotes(*music, synth::EngineKind::Pulse, 65535, 0.01, placed.notes());
    }
    exports::ExportInput Input() const {
        return {"long", *music, placed.notes(), synth::EngineKind::Pulse, 65535, 0.01, options};
    }
};

TEST(PianoRollLayout, RowsAreBoundedAtAnyScaleAndLength) {
    LongTune t;
    const TimedTune tune = t.Timed();
    ASSERT_NEAR(tune.seconds, 45510, 1);
    exports::ExportOptions::Picture options;
    options.pixelsPerSecond = 10000;
    const std::string tooMany = "the picture would take 300201 rows, and 10000 is the most: give a section with "
                                "--start-time and --end-time, a smaller --pixels-per-second or a larger --width";
    EXPECT_THROW_MSG(exports::roll::MakeLayout(tune, options, true), std::runtime_error, tooMany);
    EXPECT_THROW_MSG(exports::roll::MakeLayout(tune, options), std::runtime_error, tooMany);
    options.pixelsPerSecond.reset();
    options.width = 300;
    EXPECT_THROW_MSG(exports::roll::MakeLayout(tune, options, true), std::runtime_error,
                     "the picture would take 12642 rows, and 10000 is the most: give a section with --start-time and "
                     "--end-time, a --pixels-per-second below 60 or a larger --width");
    options.width = 1600;
    EXPECT_EQ(exports::roll::MakeLayout(tune, options, true).rows, 1802);
}

// Marks on the time axis stand at least 20 pixels apart however few pixels
// a second are given: a row of 45,510 s in 228 pixels has a dozen, not one
// in each column.
TEST(PianoRollPng, AxisMarksStandApartAtAnyScale) {
    LongTune t;
    t.options.picture.pixelsPerSecond = 0.005;
    const std::string path = TestPath("long.png");
    exports::roll::WritePng(t.Input(), {path, true});
    const Png png(path);
    ASSERT_TRUE(png.ok());
    const Layout layout = exports::roll::MakeLayout(t.Timed(), t.options.picture);
    ASSERT_EQ(layout.rows, 1);
    // The strip just below the row's frame, where only the marks are drawn.
    const double y = layout.RowTop(0) + layout.rowHeight + 2;
    int marks = 0, lastMark = -100;
    for (int x = int(layout.plotLeft); x < int(layout.plotLeft + 228); ++x) {
        if (png.At(x, y).r > 0.5) continue;
        ++marks;
        EXPECT_GE(x - lastMark, 20) << "at " << x;
        lastMark = x;
    }
    EXPECT_GE(marks, 2);
}

// A PNG is drawn a band of pixel rows at a time: a picture of many bands
// has every note and every row's frame, wherever the bands meet.
TEST(PianoRollPng, ATallPictureIsWholeAcrossItsBands) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    tunes::FindTune("trio")->build(*music);
    exports::ExportOptions options;
    options.picture.pixelsPerSecond = 400;
    const std::string path = TestPath("trio.png");
    exports::roll::WritePng({"trio", *music, placed.notes(), synth::EngineKind::Wave, 324, 1.0, options}, {path, true});
    const Png png(path);
    ASSERT_TRUE(png.ok());
    const TimedTune tune = exports::roll::TimeNotes(*music, synth::EngineKind::Wave, 324, 1.0, placed.notes());
    const Layout layout = exports::roll::MakeLayout(tune, options.picture);
    ASSERT_EQ(png.height(), layout.height);
    ASSERT_GT(layout.height, 10 * 256);
    for (const TimedNote& n : tune.notes) {
        const double mid = n.start + n.seconds / 2;
        const int row = static_cast<int>((mid - layout.from) / layout.rowSeconds);
        // The top quarter of the lane: the note's, or its unison partner's.
        EXPECT_NE(Classify(png.At(layout.X(row, mid), layout.Y(row, n.pitch) + layout.laneHeight / 4)), 0)
            << "voice " << int(n.voice) << " at " << mid << " s";
    }
    for (int r = 0; r < layout.rows; ++r) {
        const Pixel frame = png.At(layout.plotLeft, layout.RowTop(r) + layout.rowHeight / 2);
        EXPECT_LT(frame.r, 0.5) << "row " << r;
    }
}

TEST(PianoRollSvg, ParsesAsXmlWithOneShapePerNote) {
    const KnownTune t;
    const std::string path = TestPath("known.svg");
    fs::remove(path);
    exports::roll::WriteSvg(t.Input(), {path, false});
    // A real XML reader: Python's.
    const std::string out = TestPath("count");
    const std::string command =
        "python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
        "print(sum(1 for p in d.getElementsByTagName(\"path\") "
        "if \"fill-opacity:0.8;\" in p.getAttribute(\"style\")))' '" +
        path + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::stoul(Slurp(out)), std::size(Known));
}

// A PDF too long for one page goes on as many as it needs, each a page of
// rows; PNG and SVG stay one picture.
TEST(PianoRollPdf, ManyRowsGoOnPages) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    tunes::FindTune("trio")->build(*music);
    exports::ExportOptions options;
    options.picture.pixelsPerSecond = 400;
    const TimedTune tune = exports::roll::TimeNotes(*music, synth::EngineKind::Wave, 324, 1.0, placed.notes());
    const Layout one = exports::roll::MakeLayout(tune, options.picture);
    const Layout paged = exports::roll::MakeLayout(tune, options.picture, true);
    EXPECT_EQ(one.pages, 1);
    EXPECT_EQ(one.rows, 23);
    EXPECT_EQ(paged.rows, 23);
    EXPECT_GT(paged.pages, 1);
    EXPECT_EQ(paged.pages, (paged.rows + paged.rowsPerPage - 1) / paged.rowsPerPage);
    EXPECT_LE(paged.height, paged.width * 1.4143);
    // Row 0 and the first row of page 2 stand at the same height.
    EXPECT_DOUBLE_EQ(paged.RowTop(paged.rowsPerPage), paged.RowTop(0));

    const std::string path = TestPath("trio.pdf");
    const exports::ExportInput input{"trio", *music, placed.notes(), synth::EngineKind::Wave, 324, 1.0, options};
    const exports::ExportReport report = exports::roll::WritePdf(input, {path, true});
    const std::string pdf = Slurp(path);
    std::size_t pages = 0;
    for (std::size_t at = pdf.find("/Type /Page "); at != std::string::npos; at = pdf.find("/Type /Page ", at + 1))
        ++pages;
    EXPECT_EQ(pages, std::size_t(paged.pages));
    EXPECT_NE(report.wrote.find("in 23 rows on " + std::to_string(paged.pages) + " pages)"), std::string::npos)
        << report.wrote;
}

class BuiltInTune : public testing::TestWithParam<const char*> {};

TEST_P(BuiltInTune, IsWrittenInEveryEncoding) {
    const tunes::Tune& tune = *tunes::FindTune(GetParam());
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    tune.build(*music);
    const exports::ExportOptions options;
    const exports::ExportInput input{std::string(tune.name), *music, placed.notes(), tune.engine, tune.tickLength, 1.0, options};
    struct Encoding {
        const char* extension;
        exports::ExportReport (*write)(const exports::ExportInput&, const exports::OutputTarget&);
        std::string magic;
    };
    const Encoding encodings[] = {
        {".png", exports::roll::WritePng, "\x89PNG"},
        {".svg", exports::roll::WriteSvg, "<?xml"},
        {".pdf", exports::roll::WritePdf, "%PDF"},
    };
    for (const Encoding& e : encodings) {
        const std::string path = TestPath(std::string(tune.name) + e.extension);
        const exports::ExportReport report = e.write(input, {path, true});
        EXPECT_EQ(Slurp(path).substr(0, e.magic.size()), e.magic) << path;
        EXPECT_EQ(report.wrote.rfind(path + " (a 1600 \u00d7 ", 0), 0u) << report.wrote;
    }
    EXPECT_TRUE(Png(TestPath(std::string(tune.name) + ".png")).ok());
    // Every note the library placed is drawn: none joined, none lost.
    std::size_t sounding = 0;
    for (const music::PlacedNote& n : placed.notes()) sounding += !n.rest();
    EXPECT_EQ(exports::roll::TimeNotes(*music, tune.engine, tune.tickLength, 1.0, placed.notes()).notes.size(),
              sounding);
}

INSTANTIATE_TEST_SUITE_P(Tunes, BuiltInTune, testing::Values("trio", "solo", "duet"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(TimeNotes, BarFromTheRhythm) {
    // The bar lines are the rhythm's bar, the one a MIDI export writes.
    struct Case {
        const char* tune;
        std::optional<int> bar;
    };
    for (const Case c : {Case{"trio", 3}, Case{"duet", 3}, Case{"solo", std::nullopt}}) {
        auto music = std::make_unique<music::Music>();
        music::NoteRecorder placed;
        music->SetNoteObserver(&placed);
        const tunes::Tune& tune = *tunes::FindTune(c.tune);
        tune.build(*music);
        EXPECT_EQ(exports::roll::TimeNotes(*music, tune.engine, tune.tickLength, 1.0, placed.notes()).barTicks, c.bar)
            << c.tune;
        EXPECT_EQ(synth::BarOf(music->score(), tune.engine, placed.notes()), c.bar) << c.tune;
    }
}

}  // namespace

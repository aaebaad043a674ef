#pragma once
// The piano roll: a picture of a whole tune (or a section of it), time left
// to right in seconds, pitch bottom to top, one colour per voice. One
// drawing function serves PNG, SVG and PDF; a tune too long for one row is
// wrapped into rows, like a score page.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/exports.hpp"
#include "music/music.hpp"
#include "music/note_observer.hpp"
#include "synth/traits.hpp"

namespace exports::roll {

// One note as the picture (and `speaker info`) counts it: a repeated note is
// two notes.
struct TimedNote {
    std::uint8_t voice = 1;  // 1..3
    std::uint8_t pitch = 0;  // 1..63
    double startTicks = 0;   // in base ticks from the start of the tune
    double ticks = 0;        // its length in base ticks
    double start = 0;        // seconds at the chosen speed
    double seconds = 0;
    std::uint32_t firstChord = 0;  // ordinal of the first chord it sounds in
    std::uint32_t chords = 1;      // how many chords it covers
    music::Accidental accidental = music::Accidental::None;  // as written
};

// Everything the picture and the info know of a played tune's time.
struct TimedTune {
    std::vector<TimedNote> notes;        // by voice, then in order of time
    std::vector<double> chordStart;       // seconds, one per chord
    std::vector<double> chordSeconds;     // seconds, one per chord
    std::vector<double> chordTicks;       // start of each chord in base ticks
    double totalTicks = 0;
    double seconds = 0;                   // the whole tune's length
    // Base ticks per bar when the rhythm shows one (synth::InferBar); none
    // when nothing sensible can be told.
    std::optional<int> barTicks;
};

// The notes of `music`'s score in time, played by `engine` at `speed`;
// tickLength is the TickEvent's value, or none for the engine's start value.
// `placed`: the notes as the library placed them (a music::NoteRecorder set
// on `music` before it was built), so that a repeated note stays two notes.
// Without them, or when they do not fit the score (a score changed by hand),
// a voice's chords of one pitch in a row are taken for one note.
TimedTune TimeNotes(const music::Music& music, synth::EngineKind engine,
                      std::optional<std::uint16_t> tickLength, double speed,
                      std::span<const music::PlacedNote> placed);

// "trio · WaveSynth · tick 324 · 84.7 s"
std::string Title(const ExportInput& input, const TimedTune& tune);

enum class PictureKind : std::uint8_t { Png, Svg, Pdf };

// Fill colour of each voice's boxes (0..1 per channel), drawn at FillAlpha
// over the lanes, with an outline of the same colour at full strength.
struct Colour {
    double r, g, b;
};
inline constexpr Colour VoiceColours[3] = {{0.13, 0.40, 0.80}, {0.90, 0.38, 0.05}, {0.10, 0.60, 0.25}};
inline constexpr double FillAlpha = 0.8;

// Sizes worked out from the options: what the drawing uses.
struct Layout {
    int width = 0, height = 0;
    double from = 0, to = 0;           // the section, seconds
    double pixelsPerSecond = 0;
    int rows = 1;
    double rowSeconds = 0;             // seconds a full row holds
    std::uint8_t lowPitch = 0, highPitch = 0;  // the lanes shown
    double laneHeight = 0;             // pixels per semitone
    // Rows on one page, and pages: a PDF of many rows is cut into pages no
    // taller than a portrait page; PNG and SVG are one page.
    int rowsPerPage = 1, pages = 1;
    // Where row r's plot starts (pixels); the plot is rowSeconds wide.
    double plotLeft = 0, plotWidth = 0;
    double RowTop(int r) const { return top + (r % rowsPerPage) * (rowHeight + rowGap); }
    double top = 0, rowHeight = 0, rowGap = 0;
    // Pixel x of second t in row r, and y of the top of pitch p's lane.
    double X(int row, double t) const { return plotLeft + (t - from - row * rowSeconds) * pixelsPerSecond; }
    double Y(int row, std::uint8_t pitch) const { return RowTop(row) + (highPitch - pitch) * laneHeight; }
};

// Throws std::runtime_error for options that cannot make a picture (a
// section outside the tune, --end-time before --start-time, sizes out of
// range, a scale that draws the section less than a pixel wide, more than
// 10000 rows).
// `paged`: rows beyond a portrait page's height go on further pages (unless
// --height fixes the height), so that no length of tune is too long.
Layout MakeLayout(const TimedTune& tune, const ExportOptions::Picture& options, bool paged = false);

// The whole picture, encoded.
std::vector<std::uint8_t> DrawPicture(const ExportInput& input, PictureKind kind);

// Rows of the export table.
ExportReport WritePng(const ExportInput& input, const OutputTarget& target);
ExportReport WriteSvg(const ExportInput& input, const OutputTarget& target);
ExportReport WritePdf(const ExportInput& input, const OutputTarget& target);

}  // namespace exports::roll

#pragma once
// The one writer of imported tunes: timed notes per voice in, readable tune
// text out, text that the tune reader takes without an error. Lengths are
// written as the notation's marks (factors 2 to 9) from each voice's length
// before; notes too long for the score's length changes beside short ones
// are cut into pieces of the same pitch, which sound as one note (the
// engines' phases run on across chords); octave marks follow the notation's
// nearest-octave rule; rows hold whole bars, each headed by a comment. MIDI
// import can move onto it: its voices are timed notes on its grid; what it
// has beyond them (the rows in the order a tune of this project placed them,
// its rest marks) would come in as a plan of rows beside the voices.
#include <array>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imports/fraction.hpp"
#include "music/bar_rows.hpp"
#include "music/music.hpp"
#include "music/score.hpp"
#include "synth/traits.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

// The notation pitches the engines play: C of octave 0 to D of octave 5.
inline constexpr int LowestPitch = 1;
inline constexpr int HighestPitch = 63;
// The finest grid the writer takes, 1/255 of a base tick: every chord, the
// first too (whose length changes from the tick's 1), then lasts a length
// whose terms the score's length changes hold.
inline constexpr std::int64_t MaxGrid = 255;

// One note or rest of a voice; each starts where the one before it ends.
struct TimedNote {
    int pitch;        // octave × 12 + pitch class (C of octave 4 is 49); 0: a rest. Out of 1..63: moved by octaves
    Fraction length;  // in base ticks: a whole number of the draft's grid units, above 0
    std::uint32_t line = 0, column = 0;  // where the source wrote it, for warnings
};

struct TuneDraft {
    std::vector<std::string> comments;  // the header, a row "# TEXT" each
    synth::EngineKind engine = synth::EngineKind::Wave;
    std::optional<std::uint16_t> tick;
    // Every length is a whole number of 1/grid base ticks; no prime factor
    // above 7, at most MaxGrid.
    std::int64_t grid = 1;
    Fraction bar;  // a bar's length in base ticks, for the bar comments; 0: one row after another
    std::array<std::vector<TimedNote>, music::MaxVoices> voices;
};

struct WrittenTune {
    std::string text;
    std::vector<tunefile::Diagnostic> warnings;  // at the source's places (notes moved by octaves)
};

// One voice's notation as it is written, from the voice's state at the
// start: each note's length marks from the length before, its octave marks
// by the nearest-octave rule. The MIDI import writes its voices with it too.
class VoiceWriter {
public:
    // `digitThree`: a length's factor 3 down as the notation's bare "3"
    // (as the MIDI import writes its triplets), else as "/3".
    explicit VoiceWriter(bool digitThree = false) : digitThree_(digitThree) {}
    // The marks that take the length to `target` from the one before; the
    // ratio has no prime factor above 7.
    std::string Length(Fraction target);
    // The octave marks and letter of `pitch` (1..63), a black key as a
    // flat with `flat`; none where the nearest-octave rule cannot reach it
    // from here (a note of octave 0 after a high pitch class).
    std::optional<std::string> Pitch(int pitch, bool flat = false);

private:
    bool digitThree_;
    Fraction duration_{1};
    int octave_ = 4;
    int lastClass_ = 0;
};

// The order of a tune's rows. The library places each voice's notes
// against what the rows before have built, so the order decides the
// score's length changes and whether it takes every note. Voices side by
// side, bar by bar, read best; where that builds another score than each
// voice in turn, or refuses a note, the voices go one after another, in
// the first order the score takes whole. Rows given as written (the MIDI
// import's, as the tune that wrote a file placed them) come first where the
// score takes them whole.
struct RowPlan {
    enum class Heading : std::uint8_t { None, Bars, Voices };  // what heads a group of rows
    std::vector<music::BarRow> rows;
    Heading heading = Heading::Bars;
    std::unique_ptr<music::Music> built;           // the score the rows build
    std::optional<std::size_t> firstRefused;       // the first row with a note the score refused
};
RowPlan PlanRows(const std::vector<music::BarRow>& rows, const std::optional<std::vector<music::BarRow>>& asWritten = {});
// The rows as text: "\n# bar 3\n1: ...\n2: ...\n", the first bar numbered
// `firstBar` (0 where an upbeat comes before bar 1).
std::string RowsText(const RowPlan& plan, std::int64_t firstBar = 1);

// Throws std::logic_error where the draft breaks its own rules (a length
// off the grid, a grid too fine): the readers round onto a grid first.
WrittenTune WriteTune(const TuneDraft& draft);

// How long a tune's text plays on its engine, in seconds; none where it
// does not read without errors.
std::optional<double> PlayedSeconds(const std::string& tuneText);

// `text` with "# COMMENT" added at the end of its opening comments.
std::string AddComment(const std::string& text, const std::string& comment);

}  // namespace imports

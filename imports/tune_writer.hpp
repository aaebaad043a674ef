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
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imports/fraction.hpp"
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

// Throws std::logic_error where the draft breaks its own rules (a length
// off the grid, a grid too fine): the readers round onto a grid first.
WrittenTune WriteTune(const TuneDraft& draft);

// How long a tune's text plays on its engine, in seconds; none where it
// does not read without errors.
std::optional<double> PlayedSeconds(const std::string& tuneText);

// `text` with "# COMMENT" added at the end of its opening comments.
std::string AddComment(const std::string& text, const std::string& comment);

}  // namespace imports

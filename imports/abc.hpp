#pragma once
// ABC notation: a file of tunes, each from its X: line to a blank line. The
// header's fields T (title), M (meter: 6/8, C, C|), L (the unit note
// length, by default from M), Q (tempo: 1/4=120) and K (key and mode, with
// accidentals of its own) set what follows; V: gives up to three voices.
// Notes A-G and a-g with octave marks , and ', accidentals ^ ^^ _ __ =
// that hold to the bar's end, lengths (A2 A/2 A/ A3/2), rests z and x, ties,
// broken rhythm > <, tuplets (3abc, chords [CEG] (split into voices, the
// highest first), repeats and first and second endings (played out), and
// inline fields [K:G], transpose= and octave=, and the header P:'s order of
// parts. Grace notes, decorations and chord symbols are left out.
#include <cstdint>
#include <optional>
#include <string_view>

#include "imports/timing.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

// Whether the text reads as ABC: a line starting X: or K: before any music.
bool LooksLikeAbc(std::string_view text);

// The tune numbered `tune` (X:N), else the first. Throws NotTheFormat where
// the text holds no tune, no tune of that number, or no note.
TextImport ImportAbc(const tunefile::Source& source, const ImportSettings& settings,
                     std::optional<std::uint32_t> tune = std::nullopt);

}  // namespace imports

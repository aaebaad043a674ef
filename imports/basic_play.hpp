#pragma once
// BASIC's PLAY strings: a program's PLAY statements (string literals only:
// nothing of the program is run), or a file holding one string. A string
// holds notes A to G with '#' or '+' (sharp) or '-' (flat) and an optional
// length, N0 to N84 (0 a rest), P a pause, O0 to O6 (octave 3 starts at
// middle C), '<' and '>', L1 to L64, T32 to T255 (quarter notes a minute),
// dots (each makes a note half as long again), MN, ML and MS (a note sounds
// 7/8, all or 3/4 of its length, resting the rest), MF and MB (ignored).
// PLAY "a","b","c" gives three voices; each PLAY starts once every voice
// has ended the one before.
#include "imports/timing.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

enum class PlayText : std::uint8_t { Program, String };

// A program where the text has a PLAY statement (a string alone cannot:
// 'P' takes a number); else one string.
PlayText GuessPlayText(std::string_view text);

// Throws NotTheFormat where a program has no PLAY statement or nothing sounds.
TextImport ImportPlay(const tunefile::Source& source, PlayText kind, const ImportSettings& settings);

}  // namespace imports

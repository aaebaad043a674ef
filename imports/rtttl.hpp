#pragma once
// RTTTL ringtones ("NAME:d=4,o=6,b=63:8c,8e.,g6,2p,..."): one voice.
// d is the length of a note that gives none (a whole note divided by it),
// o the octave of a note that gives none (octave 4 holds A 440 Hz), b the
// quarter notes a minute. A note is [length] letter [#] [octave] [dots],
// the dots before or after the octave; p is a pause; h is b. Settings may
// stand among the notes too, changing what follows.
#include <string_view>

#include "imports/timing.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

// Whether the text starts as a ringtone: a name and settings, each ended by ':'.
bool LooksLikeRtttl(std::string_view text);

// Throws NotTheFormat where the text is no ringtone or holds no note.
TextImport ImportRtttl(const tunefile::Source& source, const ImportSettings& settings);

}  // namespace imports

#pragma once
// An upbeat before the first bar line: a file that starts its music on the
// last beat of a bar, without a rest or a short first bar in front of it,
// has its bar lines a beat later than its time signature counts from 0.
// Long notes fall on the first beats of bars; so where they fall, a beat or
// more after the bar lines counted from 0, the bars start there.
#include <cstdint>
#include <vector>

#include "music/fraction.hpp"

namespace imports::midi {

using music::Fraction;

struct Onset {
    Fraction at;      // quarter notes from the start
    Fraction length;  // of the longest note that starts there
};

// The upbeat's length in quarter notes (a whole number of beats, less than
// a bar), or 0 for none. `onsets` in order; a bar of `beats` beats of
// `beat` quarter notes.
Fraction FindPickup(const std::vector<Onset>& onsets, int beats, Fraction beat);

}  // namespace imports::midi

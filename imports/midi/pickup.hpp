#pragma once
// An upbeat before the first bar line: a file that starts its music on the
// last beats of a bar, without a rest or a short first bar in front of it,
// has its bar lines later than its time signature counts from 0. Two marks
// tell where its bars start. Where the file accents its bars (the first
// note of each louder, as notation programs and players do), the loudest
// place in the bar is the first beat. Otherwise long notes fall on first
// beats: where they fall, a beat or more after the bar lines counted from
// 0, the bars start there.
#include <cstdint>
#include <vector>

#include "music/fraction.hpp"

namespace imports::midi {

using music::Fraction;

struct Onset {
    Fraction at;      // quarter notes from the start
    Fraction length;  // of the longest note that starts there
};

// A note's start and loudness, and its part (a track's channel): a part
// accents its own notes.
struct Strike {
    Fraction at;
    std::uint32_t part;
    int velocity;  // 1..127
};

// The upbeat's length in quarter notes (less than a bar), or 0 for none.
// `onsets` in order; a bar of `beats` beats of `beat` quarter notes (6/8,
// 9/8 and 12/8 count dotted quarters: beats of three eighths).
Fraction FindPickup(const std::vector<Onset>& onsets, const std::vector<Strike>& strikes, int beats, Fraction beat);

}  // namespace imports::midi

#pragma once
// What a caller may learn about each note the library places. A note is
// what the notation wrote: two notes of the same pitch in a row stay two,
// which the score alone cannot tell from one held note.
#include <cstdint>

#include "music/rational.hpp"

namespace music {

// The accidental written after a note's letter: A# and Bb are one Pitch,
// which only the notation tells apart.
enum class Accidental : std::uint8_t { None, Sharp, Flat };

struct PlacedNote {
    std::uint8_t voice;    // 1..3
    std::uint8_t pitch;    // the Pitch written into its chords; 0 for a rest
    Rational length;       // in base ticks, above 0
    std::uint16_t column;  // index of its letter or 'R' in the line; 0 when AddNote was called directly
    Accidental accidental = Accidental::None;  // None too when AddNote was called directly
    bool rest() const { return pitch == 0; }
};

// Told of every note and rest AddNote places, in the order placed; never of
// a note refused or one of zero length. Owned by the caller, who keeps it
// alive while it is set on a Music.
class NoteObserver {
public:
    virtual void NotePlaced(const PlacedNote& note) = 0;

protected:
    ~NoteObserver() = default;
};

}  // namespace music

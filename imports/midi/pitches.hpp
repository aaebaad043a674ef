#pragma once
// The notation pitches of a MIDI file's notes: the sound each makes, a
// part out of the speaker's range moved as a whole by octaves, and how a
// black key is spelled in the key signature of its place.
#include <cstdint>
#include <vector>

#include "imports/midi/file_notes.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

// Sets each note's pitch (in place), moved into the speaker's range.
void SetPitches(std::vector<Note>& notes, synth::EngineKind engine, bool concert, double speed);

// Moves `notes` (a voice's) by `octaves` from where the file has them, in
// place of their parts' moves; a note that then lies outside the speaker's
// range still moves alone.
void MoveByHand(std::vector<Note>& notes, int octaves);

// Whether `pitch`, at `units` (grid units), is written as a flat.
bool FlatAt(const std::vector<KeySignature>& keys, std::int64_t units, int pitch);

}  // namespace imports::midi

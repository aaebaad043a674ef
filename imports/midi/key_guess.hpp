#pragma once
// A key guessed from the notes, for a file that sets no key signature, so
// that its black keys are spelled as the music reads: the major or minor
// key whose profile of pitch-class weights matches best how long each pitch
// class sounds in the voices taken.
#include <string>

#include "imports/midi/file_notes.hpp"
#include "imports/midi/parts.hpp"

namespace imports::midi {

struct GuessedKey {
    KeySignature signature;  // from the start on
    std::string name;        // "D minor"
};

GuessedKey GuessKey(const Voices& voices);

}  // namespace imports::midi

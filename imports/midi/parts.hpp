#pragma once
// Choosing a MIDI file's parts for the tune's three voices: the tracks or
// channels --voices names, a file's own voices, or the notes shared out at
// each onset; and each voice's source as the header names it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imports/midi/changes.hpp"
#include "imports/midi/file_notes.hpp"
#include "imports/midi/midi_import.hpp"

namespace imports::midi {

struct Voices {
    std::array<std::vector<Note>, 3> notes;  // each one note at a time, by start
    std::array<std::string, 3> sources;      // "track 3 'Melody' (Flute)"
    std::array<std::vector<std::int64_t>, 3> rests;   // rest starts, in files this project wrote
    std::array<std::optional<std::int64_t>, 3> ends;  // where a voice that ends in rests ends, in those
    std::vector<std::string> leftOut;  // the parts no voice takes, as the header names them

    bool empty() const;
    std::int64_t end() const;  // the last note's end, grid units
};

// `read`'s notes quantised (`grid` units a quarter note) and pitched.
Voices ChooseVoices(const File& file, const FileNotes& read, const std::vector<PartChoice>& choices, std::uint32_t grid,
                    Report& report);

}  // namespace imports::midi

#pragma once
// A MIDI import's voices as tune text: the header (source, tempo, grid,
// each voice's source, the octaves they moved, a guessed key, what was
// changed), then rows of whole bars, or the rows as the tune that wrote
// the file placed them.
#include <optional>
#include <string>

#include "imports/midi/changes.hpp"
#include "imports/midi/file_notes.hpp"
#include "imports/midi/midi_import.hpp"
#include "imports/midi/parts.hpp"
#include "imports/midi/quantise.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

struct TextSettings {
    const std::string& sourceName;
    synth::EngineKind engine;
    bool gridGiven;  // --grid set it: the notes were not rounded to a grid the file did not fit
    const OctaveMoves& octaves;             // as --octave chose them
    const std::optional<std::string>& key;  // the key guessed where the file sets none
};

// Throws FormatError where the music lasts longer than a tune can hold.
std::string WriteTuneText(const FileNotes& read, const Timeline& timeline, const Voices& voices, const Tempo& tempo,
                          const TextSettings& settings, Report& report);

}  // namespace imports::midi

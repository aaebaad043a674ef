#pragma once
// The MIDI row of the export table: the bytes export/midi/ makes from the
// built score, written through the one temporary-then-rename output.
#include "export/exports.hpp"

namespace exports {

// The score must have been built with a music::NoteRecorder set as its
// note observer.
ExportReport WriteMidi(const ExportInput& input, const OutputTarget& target);

}  // namespace exports

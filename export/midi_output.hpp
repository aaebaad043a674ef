#pragma once
// The MIDI row of the export table: the bytes export/midi/ makes from the
// built score, written through the one temporary-then-rename output.
#include "export/exports.hpp"

namespace exports {

// input.placed must hold the notes placed into the score.
ExportReport WriteMidi(const ExportInput& input, const OutputTarget& target);

}  // namespace exports

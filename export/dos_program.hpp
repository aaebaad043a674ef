#pragma once
// The dos export's row: a DOS program (export/dos/program.hpp) written after
// the file name, with DOS's word on that name.
#include "export/dos/program.hpp"
#include "export/exports.hpp"

namespace exports::dos {

// Writes a .COM or .EXE after the file name.
ExportReport WriteDosProgram(const ExportInput& input, const OutputTarget& target);

}  // namespace exports::dos

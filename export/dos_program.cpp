/*
 * Turns a built score into a DOS program on disk and reports its size, kind and engine. The
 * settings are checked first, then the program is built in memory, and only then is the file
 * written. Warnings that came with the build travel back in the report.
 */
#include "export/dos_program.hpp"

#include <stdexcept>
#include <string>

#include "export/file_names.hpp"
#include "export/output_file.hpp"
#include "synth/engines.hpp"

namespace exports::dos {
namespace {

std::string Thousands(std::size_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is still to come: 3147 gets one
        // before the 1, and i > 0 keeps 123456 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

ExportReport WriteDosProgram(const ExportInput& input, const OutputTarget& target) {
    const ProgramSettings settings{input.engine, input.options.dos.calibrate, input.speed};
    if (input.speed != 1.0 && !settings.calibrate)
        throw std::runtime_error("a DOS program plays at the speed of its CPU: --speed needs --calibrate");
    // A device's path (-o -, /dev/stdout) is no name DOS will see.
    NamedProgram named = ProgramForFile(settings, EventBytes(input.music.score()), BaseName(target.path),
                                        !target.path.starts_with("/dev/"), input.tuneName);
    const Program& program = named.program;
    ExportReport report;
    report.warnings = std::move(named.warnings);
    WriteOutputFile(target.path, program.bytes, target.overwrite);
    report.wrote = target.path + " (" + Thousands(program.bytes.size()) + " bytes, " +
                   (program.container == Container::Com ? "a .COM" : "an .EXE") + " program for " +
                   std::string(synth::Describe(input.engine).title) + (settings.calibrate ? ", calibrated" : "") + ")";
    return report;
}

}  // namespace exports::dos

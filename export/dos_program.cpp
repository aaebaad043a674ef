#include "export/dos_program.hpp"

#include <stdexcept>

#include "export/output_file.hpp"

namespace exports::dos {

std::span<const std::uint8_t> PlayerImage(synth::EngineKind) { return {}; }

std::span<const std::uint8_t> EventBytes(const music::Score& score) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    return {bytes, (std::size_t{score.count} + 1) * 3};
}

Program BuildProgram(const ProgramSettings&, std::span<const std::uint8_t>, Container) {
    throw std::runtime_error("DOS programs are not built yet");
}

bool IsDosName(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return !name.empty() && name.size() <= 8;
    return dot >= 1 && dot <= 8 && name.size() - dot - 1 <= 3 && name.find('.', dot + 1) == std::string_view::npos;
}

ExportReport WriteDosProgram(const ExportInput& input, const OutputTarget& target) {
    ProgramSettings settings{input.engine, input.options.dos.calibrate, input.speed};
    const Program program = BuildProgram(settings, EventBytes(input.music.score()));
    WriteOutputFile(target.path, program.bytes, target.overwrite);
    return {};
}

}  // namespace exports::dos

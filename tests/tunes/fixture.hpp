#pragma once
// Reading tune text in tests: the diagnostics as the one-line reports that
// check prints, without the row and caret.
#include <memory>
#include <string>
#include <vector>

#include "cli/tune_file.hpp"

namespace tunefile {

inline std::string Line(const Diagnostic& d) {
    return std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
           (d.severity == Severity::Error ? "error: " : "warning: ") + d.message;
}

struct Read {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    Result result;
    std::vector<std::string> said;

    explicit Read(std::string text) {
        const Source source("t.tune", std::move(text));
        result = ReadTune(source, *music);
        for (const Diagnostic& d : result.diagnostics) said.push_back(Line(d));
    }
};

// The score's events up to and including the EndEvent, and the count.
inline std::vector<std::uint8_t> Bytes(const music::Music& m) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(m.score().events.data());
    return {p, p + 3 * (m.score().count + 1)};
}

}  // namespace tunefile

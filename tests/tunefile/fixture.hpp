#pragma once
// Reading tune text in tests: the diagnostics as the one-line reports that
// check prints, without the row and caret.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tunefile/tune_file.hpp"

namespace tunefile {

// Tests run in parallel: every file is named after its test.
inline std::string TestPath(const std::string& name) {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return testing::TempDir() + t->test_suite_name() + "." + t->name() + "." + name;
}

inline std::string TempFile(const std::string& name, const std::string& text) {
    const std::string path = TestPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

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

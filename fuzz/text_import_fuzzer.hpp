#pragma once
// What the ringtone and PLAY fuzzers check of one import: a finding is a
// crash, a sanitizer report, a hang, a message that is not one line or has
// no place in the text, or an import without errors whose tune does not
// read back cleanly.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "imports/text_reader.hpp"
#include "music/music.hpp"
#include "tunefile/tune_file.hpp"

namespace fuzz {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "text import fuzzer: %s\n", what.c_str());
    std::abort();
}

template <class Import>
void CheckImport(const tunefile::Source& source, Import import) {
    imports::TextImport r;
    try {
        r = import();
    } catch (const imports::NotTheFormat& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\n') != std::string::npos) Fail("a refusal that is not one line");
        return;
    }
    for (const tunefile::Diagnostic& d : r.diagnostics) {
        if (d.message.empty() || d.message.find('\n') != std::string::npos) Fail("a message that is not one line: " + d.message);
        if (d.line > source.rowCount() || (d.line == 0 && d.severity == tunefile::Severity::Error))
            Fail("a message without its place: " + d.message);
    }
    if (r.errors > 0) {
        if (!r.tune.empty()) Fail("a tune made despite errors");
        return;
    }
    auto music = std::make_unique<music::Music>();
    const tunefile::Result back = tunefile::ReadTune(tunefile::Source("import.tune", r.tune), *music);
    if (!back.ok()) Fail("the imported tune does not read back:\n" + r.tune);
}

}  // namespace fuzz

// Any bytes as a MIDI file: the reader, the importer, and the tune reader
// on what the importer wrote. A finding is a crash, a sanitizer report, a
// hang, an error that is not the reader's one clear FormatError, or an
// imported tune that does not read back cleanly without saying so.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "export/midi/midi_file.hpp"
#include "imports/midi/midi_import.hpp"
#include "music/music.hpp"
#include "tunefile/tune_file.hpp"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "midi_fuzzer: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    exports::midi::File file;
    try {
        file = exports::midi::ReadFile(bytes);
    } catch (const exports::midi::FormatError& e) {
        const std::string message = e.what();
        if (message.empty() || message.find('\n') != std::string::npos) Fail("an error message that is not one line");
        return 0;
    }
    imports::midi::ImportSettings settings;
    settings.sourceName = "fuzz.mid";
    imports::midi::ImportResult result;
    try {
        result = imports::midi::ImportMidi(file, settings);
    } catch (const exports::midi::FormatError&) {
        return 0;  // no notes, or music too long for a tune
    }
    bool announced = false;  // notes the score refuses, said in a warning
    for (const std::string& w : result.warnings) {
        // A note's own warning starts at its place; a summary of a voice's
        // or track's notes names where the first of them is.
        const bool placed = w.starts_with("fuzz.mid: track ") ||
                            (w.starts_with("fuzz.mid: warning: ") && w.find(" at bar ") != std::string::npos);
        if (!placed) Fail("a warning without its place: " + w);
        announced = announced || w.find("does not all fit the score") != std::string::npos;
    }
    // Otherwise a tune small enough for one score reads back without errors.
    if (!announced && result.tune.size() < 4096) {
        auto music = std::make_unique<music::Music>();
        const tunefile::Result r = tunefile::ReadTune(tunefile::Source("import.tune", result.tune), *music);
        if (!r.ok()) Fail("the imported tune does not read back:\n" + result.tune);
    }
    return 0;
}

#pragma once
// Importing text in tests, and the notes the imported tune places, read
// back through the tune reader: "C4 3/4" (the note's name as `speaker info`
// gives it and its length in base ticks) or "R 1/8".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imports/abc.hpp"
#include "imports/basic_play.hpp"
#include "imports/rtttl.hpp"
#include "music/music.hpp"
#include "music/note_observer.hpp"
#include "tunefile/played_lengths.hpp"
#include "tunefile/tune_file.hpp"

namespace imports_test {

inline std::string Name(int pitch) {
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[(pitch - 1) % 12]) + std::to_string((pitch - 1) / 12);
}

struct Recorder : music::NoteObserver {
    std::array<std::vector<std::string>, 3> voices;
    void NotePlaced(const music::PlacedNote& n) override {
        std::string length = std::to_string(n.length.num);
        if (n.length.den != 1) length += "/" + std::to_string(n.length.den);
        voices[n.voice - 1].push_back((n.rest() ? std::string("R") : Name(n.pitch)) + " " + length);
    }
};

// The tune read back: its notes per voice, the reader's problems, how it plays.
struct Back {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    Recorder notes;
    tunefile::Result result;
    explicit Back(const std::string& tune) {
        music->SetNoteObserver(&notes);
        result = tunefile::ReadTune(tunefile::Source("import.tune", tune), *music);
        music->SetNoteObserver(nullptr);
    }
    // The notes of voice v (1..3), joined by ", ".
    std::string Voice(int v) const {
        std::string out;
        for (const std::string& n : notes.voices[static_cast<std::size_t>(v - 1)]) out += (out.empty() ? "" : ", ") + n;
        return out;
    }
};

// Each diagnostic as "LINE:COLUMN: error: MESSAGE".
inline std::vector<std::string> Said(const imports::TextImport& r) {
    std::vector<std::string> out;
    for (const tunefile::Diagnostic& d : r.diagnostics)
        out.push_back(std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
                      (d.severity == tunefile::Severity::Error ? "error: " : "warning: ") + d.message);
    return out;
}

inline imports::TextImport Rtttl(const std::string& text, imports::ImportSettings settings = {}) {
    settings.sourceName = "t.rtttl";
    return imports::ImportRtttl(tunefile::Source("t.rtttl", text), settings);
}

inline imports::TextImport Play(const std::string& text, imports::ImportSettings settings = {}) {
    settings.sourceName = "t.bas";
    const tunefile::Source source("t.bas", text);
    return imports::ImportPlay(source, imports::GuessPlayText(source.text()), settings);
}

inline imports::TextImport Abc(const std::string& text, std::optional<std::uint32_t> tune = std::nullopt) {
    imports::ImportSettings settings;
    settings.sourceName = "t.abc";
    settings.concert = true;  // notes by name: middle C is C4
    return imports::ImportAbc(tunefile::Source("t.abc", text), settings, tune);
}

}  // namespace imports_test

#pragma once
// Shared by the MIDI tests: built tunes, temporary files, and the output of
// the independent readers run as programs.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "export/midi/midi_export.hpp"
#include "music/note_view.hpp"
#include "tunefile/tune_file.hpp"
#include "tunefile/tune_source.hpp"

namespace midi_test {

struct Built {
    // Held by pointer so that the addresses stay the same when a Built is moved: the music keeps a
    // pointer to the recorder.
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    std::unique_ptr<music::NoteRecorder> placed = std::make_unique<music::NoteRecorder>();
    exports::midi::ExportSettings settings;
    std::string diagnostics;  // the reader's, for a tune file's text
    // Only BuildText changes this; a tune built by name leaves it true.
    bool ok = true;
};

// A built-in tune by name.
inline Built BuildNamed(const std::string& name) {
    Built b;
    // Must come before loading, or the notes would be placed with nobody recording them.
    b.music->SetNoteObserver(b.placed.get());
    // Gives the loader a stream to write to without cluttering the test output.
    std::FILE* devnull = std::fopen("/dev/null", "w");
    const tunefile::LoadedTune t = tunefile::LoadTune(name, *b.music, devnull);
    std::fclose(devnull);
    b.settings.title = name;
    b.settings.engine = t.engine;
    b.settings.tickLength = t.tickLength;
    return b;
}

// A tune file's text.
inline Built BuildText(const std::string& text, const std::string& name = "test.tune") {
    Built b;
    b.music->SetNoteObserver(b.placed.get());
    const tunefile::Source source(name, text);
    const tunefile::Result r = tunefile::ReadTune(source, *b.music);
    for (const tunefile::Diagnostic& d : r.diagnostics) b.diagnostics += tunefile::Format(source, d);
    // Bad text does not throw here. The caller has to look at ok, and finds the reasons in
    // diagnostics.
    b.ok = r.ok();
    b.settings.title = name;
    // A text that names no engine is treated as one for Wave.
    b.settings.engine = r.engine.value_or(synth::EngineKind::Wave);
    b.settings.tickLength = r.tickLength;
    return b;
}

inline std::vector<std::uint8_t> Export(const Built& b) {
    return exports::midi::MakeMidi(*b.music, b.placed->notes(), b.settings);
}

// Each placed note and rest as "voice:pitch:length", one voice after another.
inline std::vector<std::string> PlacedSequence(const Built& b) {
    std::vector<std::string> out;
    // Goes through all the notes once per voice, so the result does not depend on how the recorder
    // interleaved the voices. A note of pitch 13 and length 1/2 in voice 2 becomes "2:13:1/2".
    for (std::uint8_t v = 1; v <= 3; ++v)
        for (const music::PlacedNote& p : b.placed->notes())
            if (p.voice == v)
                out.push_back(std::to_string(v) + ":" + std::to_string(p.pitch) + ":" + std::to_string(p.length.num) +
                              "/" + std::to_string(p.length.den));
    return out;
}

inline std::vector<std::uint8_t> ScoreBytes(const music::Music& m) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(m.score().events.data());
    // Events are three bytes each, and one more than count is taken: a count of 2 gives 9 bytes.
    return {p, p + 3 * (m.score().count + 1)};
}

inline std::filesystem::path TempFile(const std::string& name) {
    // The process id keeps test programs that run at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("midi_tests_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Binary mode, so that no byte is changed as a line ending.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Ran {
    // The exit code, or -1 when the command could not be started or did not exit normally.
    int status;
    std::string out;
};

// Runs a shell command; its standard output, and its exit status.
inline Ran Shell(const std::string& command) {
    Ran r{-1, ""};
    // Only standard output comes through the pipe. A caller that wants error messages too adds
    // 2>&1 to the command.
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0) r.out.append(buffer.data(), n);
    // Called after the output has been read to its end; a program blocked on a full pipe would
    // otherwise never finish.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep the shell from splitting or expanding the text, which must contain no single
// quote itself.
inline std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A random tune of up to three voices whose notes all lie within range.
inline std::string RandomTune(std::uint32_t seed) {
    std::mt19937 rng(seed);
    // Gives 0 to n - 1. The standard fixes the numbers mt19937 produces but not those of its
    // distributions, so a plain remainder gives the same tune for a seed on every platform.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string text = pick(2) ? "engine pulse\n" : "engine wave\n";
    if (pick(4) != 0) text += "tick " + std::to_string(80 + pick(400)) + "\n";
    const int voices = 1 + pick(3);
    static const char* const letters[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    for (int v = 1; v <= voices; ++v) {
        // Octave 2 to 4 keeps every note below D of octave 5.
        std::string row = std::to_string(v) + ": " + (v == 1 ? "" : v == 2 ? "d" : "dd");
        int octaveShift = 0;
        // Kept from -2 to 2, so that apart from the third, lengths run from 1/4 to 4. The marks
        // are cumulative, which is why the state has to be tracked.
        int lengthPower = 0;  // of 2, with an optional third
        bool third = false;
        const int notes = 8 + pick(30);
        for (int i = 0; i < notes; ++i) {
            // One draw decides on at most one length change per note; 4 to 11 leave the length
            // alone.
            const int r = pick(12);
            if (r == 0 && lengthPower < 2) row += "*", ++lengthPower;
            else if (r == 1 && lengthPower > -2) row += "/", --lengthPower;
            else if (r == 2 && !third) row += "3", third = true;
            else if (r == 3 && third) row += "*3", third = false;
            // The shift is 0 or -1 from the row's starting octave, so "u" only ever undoes an
            // earlier "d".
            if (pick(8) == 0 && octaveShift < 0) row += "u", ++octaveShift;
            else if (pick(8) == 0 && octaveShift > -1) row += "d", --octaveShift;
            row += pick(7) == 0 ? "R" : letters[pick(12)];
        }
        text += row + "\n";
    }
    return text;
}

// A random tune that reaches what the notation can: marks *2 to *9 and /2
// to /9 and triplets, rests, up to three voices of several rows each, rows
// in any order of voices, repeat blocks, tick lengths short and very long.
// Octave marks keep the notes between C of octave 1 and C of octave 5; the
// tune reader still refuses some (a change of length too large between
// chords), which a caller skips.
inline std::string WideRandomTune(std::uint32_t seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    static const char* const letters[] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
    std::string text = pick(2) ? "engine pulse\n" : "engine wave\n";
    if (pick(7) != 0) text += "tick " + std::to_string(pick(3) == 0 ? 900 + pick(29000) : 20 + pick(880)) + "\n";
    const int voices = 1 + pick(3);
    std::vector<std::vector<std::string>> rows(static_cast<std::size_t>(voices));
    for (int v = 1; v <= voices; ++v) {
        int octave = 5 - v, lastClass = 0;  // as the parser keeps them, after the voice's 'd's
        for (int k = 1 + pick(3); k > 0; --k) {
            std::vector<std::string>& mine = rows[static_cast<std::size_t>(v - 1)];
            std::string row = mine.empty() ? std::string(static_cast<std::size_t>(v - 1), 'd') : "";
            for (int i = 3 + pick(23); i > 0; --i) {
                const int mark = pick(100);
                if (mark < 7) row += "*" + std::string(pick(9) == 0 ? "" : std::to_string(2 + pick(8)));
                else if (mark < 14) row += "/" + std::string(pick(9) == 0 ? "" : std::to_string(2 + pick(8)));
                else if (mark < 18) row += "3";
                if (pick(7) == 0) row += " ";
                if (pick(7) == 0) {
                    row += "R";
                    continue;
                }
                const int letter = pick(12), cls = letter + 1;
                if (lastClass != 0 && cls - lastClass > 6) octave = std::max(0, octave - 1);
                else if (lastClass != 0 && cls - lastClass < -6) octave = std::min(8, octave + 1);
                if (octave * 12 + cls > 60) row += "d", --octave;
                else if (octave * 12 + cls < 13) row += "u", ++octave;
                row += letters[letter];
                lastClass = cls;
            }
            mine.push_back(std::move(row));
        }
    }
    // Voice after voice, or (one time in three) each row's voice drawn at
    // random, every voice's rows still in their order.
    const bool mixed = pick(3) == 0;
    std::vector<std::size_t> next(rows.size(), 0);
    for (;;) {
        std::vector<std::size_t> open;
        for (std::size_t v = 0; v < rows.size(); ++v)
            if (next[v] < rows[v].size()) open.push_back(v);
        if (open.empty()) break;
        const std::size_t v = mixed ? open[static_cast<std::size_t>(pick(static_cast<int>(open.size())))] : open.front();
        const std::string line = std::to_string(v + 1) + ": " + rows[v][next[v]++] + "\n";
        text += pick(10) == 0 ? "repeat " + std::to_string(2 + pick(29)) + "\n" + line + "end\n" : line;
    }
    return text;
}

}  // namespace midi_test

#pragma once
// MIDI files for the part choice tests, written with our own MIDI writer,
// and what `speaker import` makes of them: the header's voice lines, each
// voice's notes read back through the tune reader, the warnings.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "music/fraction.hpp"
#include "music/music.hpp"
#include "music/note_observer.hpp"
#include "tests/cli/speaker_runner.hpp"
#include "tunefile/tune_file.hpp"

namespace midi_parts_test {

// A note of a part: MIDI key, start and length in quarter notes.
struct N {
    int key;
    double start, length;
};

struct Part {
    std::string name;
    std::uint8_t channel;  // 0..15; 9: drums
    std::vector<N> notes;
};

inline constexpr std::uint32_t Division = 96;

// A key signature: sharps (negative: flats), and whether minor.
struct Key {
    int sharps;
    bool minor;
};

// Each part a track of its own (format 1), or all in one track (format 0);
// the first track sets `key` at its start.
inline std::vector<std::uint8_t> MidiOf(const std::vector<Part>& parts, bool oneTrack = false,
                                        std::optional<Key> key = std::nullopt) {
    struct Ev {
        std::uint32_t tick;
        bool on;
        std::uint8_t channel;
        int key;
    };
    std::vector<std::vector<Ev>> tracks(oneTrack ? 1 : parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (const N& n : parts[p].notes) {
            auto& t = tracks[oneTrack ? 0 : p];
            t.push_back({static_cast<std::uint32_t>(n.start * Division), true, parts[p].channel, n.key});
            t.push_back({static_cast<std::uint32_t>((n.start + n.length) * Division), false, parts[p].channel, n.key});
        }
    std::vector<exports::midi::TrackWriter> writers(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        auto& events = tracks[t];
        std::stable_sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
            return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;  // offs first
        });
        if (!oneTrack) writers[t].Meta(0, exports::midi::MetaTrackName, parts[t].name);
        if (key && t == 0)
            writers[t].Meta(0, exports::midi::MetaKeySignature,
                            std::string{static_cast<char>(key->sharps), static_cast<char>(key->minor ? 1 : 0)});
        std::uint32_t last = 0;
        for (const Ev& e : events) {
            const auto status = static_cast<std::uint8_t>((e.on ? 0x90 : 0x80) | e.channel);
            writers[t].Channel(e.tick, status, static_cast<std::uint8_t>(e.key), e.on ? 80 : 0);
            last = e.tick;
        }
        writers[t].End(last);
    }
    std::vector<std::uint8_t> bytes = exports::midi::WriteFile(Division, writers);
    if (oneTrack) bytes[9] = 0;  // format 0
    return bytes;
}

struct Imported {
    int status = 0;
    std::string tune, warnings;
    std::vector<std::string> voiceLines;  // "# Voice 1: ..." and "# Left out ..."
    // Each voice's notes as "START:PITCH" (START in quarter notes, PITCH the
    // notation's, rests left out).
    std::array<std::vector<std::string>, 3> notes;
};

struct Placed : music::NoteObserver {
    std::array<music::Fraction, 3> at{};
    std::array<std::vector<std::string>, 3>* notes;
    void NotePlaced(const music::PlacedNote& n) override {
        music::Fraction& t = at[n.voice - 1];
        if (!n.rest()) {
            std::string when = std::to_string(t.num);
            if (t.den != 1) when += "/" + std::to_string(t.den);
            (*notes)[n.voice - 1].push_back(when + ":" + std::to_string(n.pitch));
        }
        t = t + music::Fraction(n.length.num, n.length.den);
    }
};

// `readable`: the import succeeds, its tune reads back.
inline Imported ImportFile(const std::filesystem::path& file, const std::string& options = "", bool readable = true) {
    Imported r;
    const cli_test::Outcome o =
        cli_test::Speaker("import " + options + " '" + file.filename().string() + "'", file.parent_path());
    r.status = o.status;
    r.tune = o.out;
    r.warnings = o.err;
    for (std::size_t at = 0, nl; at < r.tune.size(); at = nl + 1) {
        nl = std::min(r.tune.find('\n', at), r.tune.size());
        const std::string line = r.tune.substr(at, nl - at);
        if (line.starts_with("# Voice ") || line.starts_with("# Left out")) r.voiceLines.push_back(line);
    }
    Placed placed;
    placed.notes = &r.notes;
    auto music = std::make_unique<music::Music>();
    music->SetNoteObserver(&placed);
    const tunefile::Result read = tunefile::ReadTune(tunefile::Source("import.tune", r.tune), *music);
    if (readable) {
        EXPECT_TRUE(read.ok() && r.status == 0) << r.tune << r.warnings;
    }
    return r;
}

inline Imported Import(const std::vector<Part>& parts, bool oneTrack = false, const std::string& options = "",
                       bool readable = true, std::optional<Key> key = std::nullopt) {
    const std::filesystem::path dir = cli_test::Scratch();
    const std::filesystem::path file = dir / "parts.mid";
    const std::vector<std::uint8_t> bytes = MidiOf(parts, oneTrack, key);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return ImportFile(file, options, readable);
}

// The notation pitch of MIDI key `key` on the wave engine, by the sound.
inline int PitchOfKey(int key) { return key - 60 + 25; }

}  // namespace midi_parts_test

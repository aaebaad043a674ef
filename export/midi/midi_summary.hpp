#pragma once
// What a Standard MIDI File holds, part by part, for `speaker info` and for
// the header import writes: each track's name and lyrics, and for each
// channel that plays in it, the instrument, the notes, their range and how
// many sound at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/midi/midi_file.hpp"

namespace exports::midi {

// Channel 10, counted from 0: General MIDI's drums.
inline constexpr std::uint8_t DrumChannel = 9;

// The notes one track plays on one channel.
struct PartSummary {
    std::uint8_t channel = 0;  // 0..15
    // The program in effect at the part's first note, 0..127 (General MIDI
    // counts them from 1); none when no program change comes before it.
    std::optional<std::uint8_t> program;
    unsigned notes = 0;
    std::uint8_t lowest = 0, highest = 0;  // MIDI keys
    unsigned polyphony = 0;  // the most notes sounding at once
    bool drums() const { return channel == DrumChannel; }
};

struct TrackSummary {
    std::string name;  // the first track name event's text, as it is
    unsigned lyrics = 0;  // lyric events; in a karaoke file, its text events of words
    std::vector<PartSummary> parts;  // the channels with notes, lowest first
};

struct FileSummary {
    std::uint16_t format = 1;
    std::uint32_t ticksPerQuarter = 480;
    bool smpte = false;  // then ticksPerQuarter is half the ticks a second
    std::vector<TrackSummary> tracks;  // in the file's order
};

FileSummary Summarize(const File& file);

// General MIDI's name of a program, 0..127 ("Flute" for 73).
std::string_view ProgramName(std::uint8_t program);
// What a part plays: "drum kit" on channel 10, its program's name, or
// empty when no program is set.
std::string InstrumentName(const PartSummary& part);
// A MIDI key named as the notation names a pitch: 60 is C4, 69 is A4; the
// keys below C0 are of octave -1.
std::string KeyName(std::uint8_t key);
// Text from a file, safe to print and to put in JSON: control characters
// and bytes that are not UTF-8 become '?'.
std::string Printable(std::string_view text);

}  // namespace exports::midi

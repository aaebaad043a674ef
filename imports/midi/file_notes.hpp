#pragma once
// A MIDI file read for import: its notes with their tracks, channels and
// sounding keys (times in the file's ticks until quantised), its tempos,
// meters and key signatures, and what a file this project wrote says of
// the tune it came from.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "music/fraction.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

using exports::midi::File;
using music::Fraction;
using music::Smooth;

// What a file this project wrote says of itself (the text event of track 1).
struct OwnSettings {
    bool present = false;
    std::optional<synth::EngineKind> engine;
    std::optional<std::uint16_t> tickLength;
    bool noTick = false;  // the score set none
    std::int64_t quarters = 1;  // quarter notes per score length
    double speed = 1.0;
    std::string unreadSpeed;  // a speed it names that is none (speed 1 is taken then)
    bool concert = false;
    // Each row's voice (0..2) and its count of notes and rests, in the
    // order the tune placed them (RowsText); empty where the file says none.
    std::vector<std::pair<std::size_t, std::size_t>> rows;
};

struct Note {
    std::uint32_t track;   // 1-based
    std::uint8_t channel;  // 0..15
    int key;
    double sound;  // key with the channel's bend
    int velocity;  // 1..127, of its note-on
    std::int64_t start, end;  // ticks, then grid units
    int pitch = 0;            // notation pitch
    int partMoved = 0;        // octaves its whole part was moved to fit the speaker (up: positive)
    int aloneMoved = 0;       // octaves it was moved on its own after that
};

struct Meter {
    Fraction at;  // quarters
    int beats;
    Fraction beat;  // quarters
    std::int64_t firstBar = 1;  // the number of the bar it starts
};

struct KeySignature {
    std::int64_t at;  // ticks, then grid units
    int sharps;       // negative: flats
    bool minor;
};

// A (track, tick) mark: a rest's start or a voice's end, in files this
// project wrote; the tick becomes grid units when quantised.
using TrackMark = std::pair<std::uint32_t, std::uint64_t>;

struct FileNotes {
    OwnSettings own;
    std::vector<std::string> trackNames;  // by track, 0-based
    // By start, and of notes that start together the highest first.
    std::vector<Note> notes;
    std::uint64_t endTick = 0;  // the last track's end, times made absolute across format 2's tracks
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // (tick, microseconds a quarter), in order
    std::vector<TrackMark> zeroTempos;  // tempos of 0 microseconds a quarter, which no time can follow
    // In order, the first at 0 (4/4 where the file sets none); of several at
    // one tick the last holds.
    std::vector<Meter> meters;
    std::vector<KeySignature> keys;
    std::vector<TrackMark> rests, ends;
};

FileNotes ReadNotes(const File& file);

}  // namespace imports::midi

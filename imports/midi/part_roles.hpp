#pragma once
// Which of a MIDI file's parts the tune's voices take, by what each part
// plays over the whole piece rather than note by note: the melody (a
// mostly monophonic part moving mostly by step, or one harmonised only here
// and there that sounds through much of the piece, the highest such line the
// longest, and where it rests the parts that take the tune up) for voice 1, the bass (the lowest part of some length) for the
// lowest voice used, and the most independent of the rest (its own moving
// line, not a strum, not the melody doubled) between them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "imports/midi/file_notes.hpp"

namespace imports::midi {

// One part: a track's notes on one channel, by start, of notes that start
// together the highest first; times in grid units.
struct PartNotes {
    std::uint32_t track;
    std::uint8_t channel;
    std::vector<Note> notes;
};

// What a part plays, measured on its top line (its highest note at each onset).
struct PartShape {
    double polyphony;  // share of its notes that start with another, or while one before still sounds
    double stepwise;   // share of its top line's steps of at most a whole tone, repeats included
    double moving;     // share of its top line's steps that change pitch
    double middle;     // its top line's median sound, MIDI note
    double bottom;     // its bottom line's median sound (its lowest note at each onset)
    std::int64_t sounding;  // grid units during which it sounds
    std::size_t onsets;     // notes on its top line
};
PartShape MeasurePart(const std::vector<Note>& notes, std::int64_t quarter);

struct Roles {
    std::size_t melody;                // for voice 1
    std::vector<std::size_t> melodyToo;  // parts that take the melody up where it rests, in voice 1 too
    std::vector<std::size_t> others;  // up to two, for voices 2 and 3 in order: a bass last
    bool bassLast = false;             // the last of `others` is the bass
};
// `parts` not empty, none of them drums; `quarter`: grid units a quarter note.
Roles ChooseRoles(const std::vector<PartNotes>& parts, std::int64_t quarter);

}  // namespace imports::midi

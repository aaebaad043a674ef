#pragma once
// Quantising a MIDI file's times: the grid its notes are rounded to, the
// bars and beats that name a place, and the one tempo the tune keeps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imports/midi/file_notes.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

inline constexpr std::uint32_t DefaultGrid = 4;  // sixteenth notes, for files played in by hand
inline constexpr std::uint32_t DefaultTempo = 500000;

// The grid and the bars: times in grid units of 1/grid quarter note.
struct Timeline {
    std::int64_t ticksPerQuarter = 1;
    std::uint32_t grid = DefaultGrid;
    bool gridFits = false;  // every time fell on the grid
    std::vector<Meter> meters;

    Fraction Quarters(std::int64_t units) const { return Fraction(units, grid); }
    std::int64_t Units(std::uint64_t tick) const {
        return Fraction(static_cast<std::int64_t>(tick) * grid, ticksPerQuarter).Round();
    }
    // "bar 3, beat 2".
    std::string Place(std::int64_t units) const;
};

// Chooses the grid (the given one, else the coarsest that fits) and
// rounds every time of `read` onto it, in place.
Timeline Quantise(const File& file, FileNotes& read, std::optional<std::uint32_t> grid);

struct Tempo {
    std::optional<std::uint16_t> tick;
    bool own = false;  // the tick as the file's text event gives it
    std::uint32_t tempo = DefaultTempo;  // microseconds a quarter note
    // "bar B, beat N: T quarter notes a minute from here are played at U"
    // for each change the tune does not keep; each also in `warnings`.
    std::vector<std::string> notKept;
    struct Warning {
        std::int64_t at;  // grid units
        std::string text;
    };
    std::vector<Warning> warnings;
};

// The tempo that holds longest over the notes up to `end` (grid units),
// and the tick that plays it on `engine`; or the file's own tick.
Tempo ChooseTempo(const FileNotes& read, const Timeline& timeline, std::int64_t end, synth::EngineKind engine,
                  double speed, bool engineGiven);

}  // namespace imports::midi

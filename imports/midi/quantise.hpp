#pragma once
// Quantising a MIDI file's times: the grid its notes are rounded to, the
// bars and beats that name a place (an upbeat before the first bar
// included), and the one tempo the tune keeps, the file's other tempos
// written into the lengths.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imports/midi/file_notes.hpp"
#include "imports/midi/tempo_fold.hpp"
#include "synth/traits.hpp"

namespace imports::midi {

inline constexpr std::uint32_t DefaultGrid = 4;  // sixteenth notes, for files played in by hand
inline constexpr std::uint32_t DefaultTempo = 500000;
// The grids a musician would name, coarsest first.
inline constexpr std::uint32_t Grids[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};

// The grid and the bars: times in grid units of 1/grid of a length of 1,
// a quarter note at the tempo the tune keeps.
struct Timeline {
    std::int64_t ticksPerQuarter = 1;
    std::uint32_t grid = DefaultGrid;
    bool gridFits = false;  // every time fell on the grid
    std::uint32_t ownGrid = DefaultGrid;  // the grid of the file's own quarter notes
    std::vector<Meter> meters;  // at the file's quarter notes
    // A file of others' with more than one tempo: each written into the
    // lengths, a quarter note at `fold->base()` a length of 1. Else none,
    // and a length of 1 is the file's quarter note.
    std::shared_ptr<const TempoFold> fold;
    std::shared_ptr<const TempoFold> clock;  // the file's own time, every tempo as it plays
    // Where the grid cannot hold the tempos' lengths exactly: the most a
    // time moved, and the first time that moved (grid units).
    struct Rounded {
        double seconds = 0;
        std::int64_t first = 0;
    };
    std::optional<Rounded> rounded;
    Fraction pickup{0};  // quarter notes of an upbeat (bar 0) before bar 1, or 0
    std::vector<std::pair<std::uint32_t, std::int64_t>> zeroTempos;  // (track, grid units) of tempos of 0, left out

    std::int64_t Units(std::uint64_t tick) const;
    // The file's quarter notes from the start to `units`.
    Fraction Quarters(std::int64_t units) const;
    // Where each bar starts, in grid units, up to `end`.
    std::vector<Fraction> BarLines(std::int64_t end) const;
    // The number of the first bar: 0 for an upbeat.
    std::int64_t firstBar() const { return meters.empty() ? 1 : meters.front().firstBar; }
    // "bar 3, beat 2".
    std::string Place(std::int64_t units) const;
    // The file's time at `units`.
    double Seconds(std::int64_t units) const;
};

// Chooses the grid (the given one, else the coarsest that fits) and
// rounds every time of `read` onto it, in place. Where tempos written into
// the lengths need rounding, `foldGrid` (if given) is the grid they round to.
Timeline Quantise(const File& file, FileNotes& read, std::optional<std::uint32_t> grid,
                  std::optional<std::uint32_t> foldGrid = std::nullopt);

struct Tempo {
    std::optional<std::uint16_t> tick;
    bool own = false;  // the tick as the file's text event gives it
    std::uint32_t tempo = DefaultTempo;  // microseconds a quarter note
    struct Warning {
        std::uint32_t track;
        std::int64_t at;  // grid units
        std::string text;
    };
    std::vector<Warning> warnings;
};

// The tempo the tune keeps (the one the lengths are written at, else the
// one that holds longest over the notes up to `end`, grid units), and the
// tick that plays it on `engine`; or the file's own tick. Its warnings: the
// tempos of 0 left out, and how near the grid holds the other tempos.
Tempo ChooseTempo(const FileNotes& read, const Timeline& timeline, std::int64_t end, synth::EngineKind engine,
                  double speed, bool engineGiven);

// With the tempos written into the lengths: `tune` (the text at the tick
// ChooseTempo gave) at the tick near that one at which the engine plays
// every chord nearest its time, its length beside the file's in a comment,
// and a warning where they differ by more than 1%. With the tick a file of
// this project's names: a warning where the tune at `speed` does not last
// as long as the file (its tempos changed since), and a comment naming a
// speed other than 1, which the tune does not keep.
struct FittedTune {
    std::string tune;
    std::optional<Tempo::Warning> warning;
    std::optional<double> off;  // how far its length is from the file's, a fraction of that
};
// `end`: where the tune ends, grid units.
FittedTune FitTick(std::string tune, const Timeline& timeline, Tempo& tempo, synth::EngineKind engine, double speed,
                   std::int64_t end);

}  // namespace imports::midi

#pragma once
// play --watch: where a new version of a tune goes on from. Each voice's
// notes and rests are compared, old against new, by pitch and written
// length: those before the first difference are the same notes by ordinal,
// those after the last difference the same notes counted from the end (a
// note inserted or removed earlier moves them, and the music goes on from
// the note that was sounding). Inside the difference a note edited in place
// (as many notes as before) is still taken by ordinal; anywhere else the
// music goes on at the same time. Where the voices disagree, a sounding note
// tells the place before a rest does, then an unchanged stretch before the
// one after a difference, then the lower voice.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "music/note_observer.hpp"
#include "music/rational.hpp"
#include "music/score.hpp"
#include "synth/timeline.hpp"

namespace console {

// A note or a rest of one voice, as written, and when it sounds in one play
// of the tune.
struct TimedNote {
    std::uint8_t pitch = 0;  // 0: a rest
    music::Rational length;  // as written, in base ticks
    double start = 0, end = 0;  // seconds
};

struct TuneNotes {
    std::array<std::vector<TimedNote>, 3> voices;  // each in the order placed, which is the order of time
    double tuneSeconds = 0;  // one play
};

// `placed`: the notes and rests a NoteRecorder heard while `score` was
// built; `timeline`: the score's, at `engineSamplesPerSecond`. A voice whose
// notes do not fit the score has none (its place is then not known).
TuneNotes NotesInTime(const music::Score& score, std::span<const music::PlacedNote> placed,
                      const synth::Timeline& timeline, double engineSamplesPerSecond);

// Where the new version `after` goes on from, given that `before` had got
// to `seconds` (counted over repeated plays: the play it was in is kept).
double ContinueAt(const TuneNotes& before, const TuneNotes& after, double seconds);

}  // namespace console

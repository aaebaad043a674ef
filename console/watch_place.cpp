/*
 * Puts the notes of a tune on a time line in seconds, and carries a playing position from one
 * version of the tune to another. NotesInTime takes the times of sounding notes from the timeline
 * and lets PlaceRests fill the gaps between them. ContinueAt needs two such results: it reduces
 * the position to one play, asks InVoice for a candidate from each voice, and keeps the best. A
 * voice left empty gives no candidate, and with none at all the time within the play stays as it
 * was.
 */
#include "console/watch_place.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "music/note_view.hpp"

namespace console {
namespace {

double Length(music::Rational r) { return r.den == 0 ? 0 : double(r.num) / double(r.den); }

// Each run of rests shares the time between the notes around it, by its
// written lengths.
void PlaceRests(std::vector<TimedNote>& notes, double tuneSeconds) {
    for (std::size_t i = 0; i < notes.size();) {
        if (notes[i].pitch != 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        double written = 0;
        for (; end < notes.size() && notes[end].pitch == 0; ++end) written += Length(notes[end].length);
        const double from = i > 0 ? notes[i - 1].end : 0;
        // Rests at the end reach to the end of the tune, but never end before the last note does.
        const double to = end < notes.size() ? notes[end].start : std::max(from, tuneSeconds);
        double at = from;
        for (std::size_t r = i; r < end; ++r) {
            notes[r].start = at;
            // A gap from 1.0 to 2.0 s with rests of lengths 1 and 3 gives 1.0 to 1.25 and 1.25 to
            // 2.0; the last rest ends exactly at the gap's end, whatever the rounding.
            at += written > 0 ? (to - from) * Length(notes[r].length) / written : 0;
            notes[r].end = r + 1 == end ? to : at;
        }
        i = end;
    }
}

// Ordinal first, then notes counted from the end, then a note edited in place.
enum class Match { Before, After, Edited };

struct Candidate {
    bool rest;  // a voice's rest tells less of the place than a note does
    Match match;
    double seconds;
    // Strict, so that of two equal candidates neither comes before the other.
    bool Before(const Candidate& o) const { return rest != o.rest ? !rest : match < o.match; }
};

bool Same(const TimedNote& a, const TimedNote& b) { return a.pitch == b.pitch && a.length == b.length; }

std::optional<Candidate> InVoice(const std::vector<TimedNote>& before, const std::vector<TimedNote>& after,
                                 double seconds) {
    // The note or rest sounding at `seconds`: the last to start by then, if it has not ended.
    const auto next = std::upper_bound(before.begin(), before.end(), seconds,
                                       [](double s, const TimedNote& n) { return s < n.start; });
    if (next == before.begin() || seconds >= std::prev(next)->end) return std::nullopt;
    const auto i = static_cast<std::size_t>(std::prev(next) - before.begin());
    const std::size_t common = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < common && Same(before[head], after[head])) ++head;
    // Bounded by what the head left, so that no note counts in both: from two equal notes to
    // three, head is 2 and tail 0.
    std::size_t tail = 0;
    while (tail < common - head && Same(before[before.size() - 1 - tail], after[after.size() - 1 - tail])) ++tail;
    std::size_t j = i;
    Match match = Match::Edited;
    if (i < head) {
        match = Match::Before;
    } else if (i >= before.size() - tail) {
        match = Match::After;
        // The unsigned difference may wrap, and adding the new size brings it back: note 4 of 5
        // becomes note 5 of 6.
        j = i - before.size() + after.size();
    } else if (before.size() != after.size()) {
        return std::nullopt;
    }
    const TimedNote& was = before[i];
    const TimedNote& now = after[j];
    // How far into the note the music was, kept as a share of its new duration.
    const double part = was.end > was.start ? std::clamp((seconds - was.start) / (was.end - was.start), 0.0, 1.0) : 0;
    return Candidate{was.pitch == 0, match, now.start + part * (now.end - now.start)};
}

}  // namespace

TuneNotes NotesInTime(const music::Score& score, std::span<const music::PlacedNote> placed,
                      const synth::Timeline& timeline, double engineSamplesPerSecond) {
    TuneNotes tune;
    tune.tuneSeconds = double(timeline.totalSamples) / engineSamplesPerSecond;
    const music::NoteView view(score, placed);
    if (!view.matchesScore() || !view.exact()) return tune;
    for (std::uint8_t v = 1; v <= 3; ++v) {
        std::vector<TimedNote>& notes = tune.voices[v - 1u];
        for (const music::PlacedNote& p : placed)
            if (p.voice == v) notes.push_back({p.pitch, p.length, 0, 0});
        bool known = true;
        for (const music::Note& n : view.notes(v)) {
            const std::optional<synth::Timeline::Span> span = timeline.SamplesOf(n);
            // The ordinal indexes the voice's placed notes, rests included, so one out of range
            // means the two do not belong together.
            if (!span || n.ordinal >= notes.size()) {
                known = false;
                break;
            }
            notes[n.ordinal].start = double(span->first) / engineSamplesPerSecond;
            notes[n.ordinal].end = double(span->end) / engineSamplesPerSecond;
        }
        if (!known) {
            notes.clear();
            continue;
        }
        PlaceRests(notes, tune.tuneSeconds);
    }
    return tune;
}

double ContinueAt(const TuneNotes& before, const TuneNotes& after, double seconds) {
    seconds = std::max(seconds, 0.0);
    // The plays before this one stay played; the new version's are as long as it is.
    double plays = 0;
    // With plays of 10 s before and 12 s after, 23 s is 3 s into the third play, which now begins
    // at 24 s.
    if (before.tuneSeconds > 0) plays = std::floor(seconds / before.tuneSeconds);
    const double inPlay = seconds - plays * before.tuneSeconds;
    std::optional<Candidate> best;
    for (std::size_t v = 0; v < 3; ++v) {
        const std::optional<Candidate> c = InVoice(before.voices[v], after.voices[v], inPlay);
        // Only a better candidate replaces the best, so a tie stays with the lower voice.
        if (c && (!best || c->Before(*best))) best = c;
    }
    const double place = best ? best->seconds : inPlay;
    return plays * after.tuneSeconds + std::clamp(place, 0.0, std::max(0.0, after.tuneSeconds));
}

}  // namespace console

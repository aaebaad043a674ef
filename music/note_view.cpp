/*
 * Joins the placed notes with the score's chords, giving each note a start time and the range of
 * chords it covers. The constructor does the work: one walk of the score fills a local chord
 * table, then each voice passes over the placed notes and uses up chords from that table until a
 * note's length is spent. Start times come from the note lengths alone, so they go on after the
 * matching to chords has stopped. NoteName stands apart and keeps no state.
 */
#include "music/note_view.hpp"

#include "music/chord_walk.hpp"

namespace music {
namespace {

struct Chord {
    WideRational length;
    std::array<std::uint8_t, MaxVoices> pitch;
    bool exact;
};

}  // namespace

NoteView::NoteView(const Score& score, std::span<const PlacedNote> placed) {
    std::vector<Chord> chords;
    std::optional<WideRational> total = WideRational{0, 1};
    for (const ChordStep& c : Chords(score)) {
        const auto& b = score.events[c.index].byte;
        chords.push_back({c.length, {b[0], b[1], b[2]}, c.exact});
        // Once a chord is inexact or the sum overflows, total stays empty for the rest of the
        // walk, and scoreLength_ keeps its 0/1.
        total = total && c.exact ? TryAdd(*total, c.length) : std::nullopt;
    }
    chordCount_ = static_cast<std::uint16_t>(chords.size());
    if (total) scoreLength_ = *total;
    else exact_ = false;

    for (std::uint8_t v = 1; v <= MaxVoices; ++v) {
        std::vector<Note>& notes = notes_[v - 1];
        std::optional<WideRational> time = WideRational{0, 1};  // where the next note starts
        std::uint16_t next = 0;                                 // the first chord it covers
        bool mapping = true;
        std::uint32_t ordinal = 0;
        for (const PlacedNote& p : placed) {
            if (p.voice != v) continue;
            const WideRational length =
                p.length.den == 0 ? WideRational{0, 1} : detail::Lowest(p.length.num, p.length.den);
            // Starts with an empty chord range; endChord moves only after the whole length has
            // been matched.
            Note note{v, p.pitch, ordinal++, time.value_or(WideRational{0, 1}), length, next, next, p.accidental};
            // The chords it covers: their lengths add up to its own exactly.
            WideRational left = length;
            while (mapping && left.num > 0) {
                if (next == chords.size() || chords[next].pitch[v - 1] != p.pitch) {
                    matches_ = false;
                    mapping = false;
                    break;
                }
                const std::optional<WideRational> l =
                    chords[next].exact ? TrySub(left, chords[next].length) : std::nullopt;
                if (!l) {
                    exact_ = false;
                    mapping = false;
                    break;
                }
                // A note of 3/2 over chords of 1 and 1/2 leaves 1/2, then 0, and covers both. Over
                // chords of 1 and 1 it leaves -1/2, which is the misfit tested below.
                left = *l;
                ++next;
            }
            if (mapping && left.num < 0) {
                matches_ = false;  // it ends inside its last chord
                mapping = false;
            }
            if (mapping) note.endChord = next;
            else next = note.firstChord;  // no chords from here on
            if (time) {
                time = TryAdd(*time, length);
                if (!time) exact_ = false;
            }
            if (!p.rest()) notes.push_back(note);
        }
        voiceEnd_[v - 1] = time.value_or(WideRational{0, 1});
    }
}

std::span<const Note> NoteView::notes(std::uint8_t voice) const {
    if (voice < 1 || voice > MaxVoices) return {};
    return notes_[voice - 1];
}

WideRational NoteView::voiceEnd(std::uint8_t voice) const {
    if (voice < 1 || voice > MaxVoices) return {};
    return voiceEnd_[voice - 1];
}

std::string NoteName(std::uint8_t pitch, Accidental accidental) {
    // The natural note at each pitch class (C = 1), none at the black keys.
    static constexpr char Naturals[12] = {'C', 0, 'D', 0, 'E', 'F', 0, 'G', 0, 'A', 0, 'B'};
    // A sharp raises the natural a semitone below, a flat lowers the one above.
    const auto spelled = [](int natural, char sign) -> std::string {
        // The octave is the natural's, not the pitch's: pitch 49 is C4, but with a sharp the
        // natural is 48, giving "B#3".
        if (natural < 1 || Naturals[(natural - 1) % 12] == 0) return {};
        return std::string{Naturals[(natural - 1) % 12], sign} + std::to_string((natural - 1) / 12);
    };
    std::string name;
    switch (accidental) {
        case Accidental::None: break;
        case Accidental::Sharp: name = spelled(pitch - 1, '#'); break;
        case Accidental::Flat: name = spelled(pitch + 1, 'b'); break;
    }
    // The plain name serves where the accidental has no natural beside it, and a rest stays "-"
    // even with an accidental.
    return pitch != 0 && !name.empty() ? name : PitchName(pitch);
}

}  // namespace music

// The three primitive edits of the score. Every voice position is kept at the
// same moment in time through them.
#include <algorithm>
#include <cstring>

#include "music/music.hpp"

namespace music {

void Music::InsertEvent(std::uint16_t at) { Insert(at); }

bool Music::Insert(std::uint16_t at, std::uint16_t n) {
    // Refused rather than written past the array; AddNote checks room before
    // it starts, so a refusal here means a caller broke that rule.
    if (at > score_.count || !HasRoomFor(n)) {
        Report(Problem::ScoreFull);
        return false;
    }
    auto& ev = score_.events;
    ++edits_;
    // One move of the tail for all n (a split opens three or four at once);
    // at the end of the score the tail is the EndEvent alone.
    const std::size_t tail = score_.count + 1u - at;
    if (tail == 1) ev[at + n] = ev[at];
    else std::memmove(&ev[at + n], &ev[at], tail * sizeof(ScoreEvent));
    score_.count = static_cast<std::uint16_t>(score_.count + n);
    // Most insertions are one new chord: no call to memset for three bytes.
    if (n == 1) ev[at] = ScoreEvent{{0, 0, 0}};
    else std::fill(ev.begin() + at, ev.begin() + at + n, ScoreEvent{{0, 0, 0}});
    for (VoiceState& v : voices_)
        if (v.position > at) v.position = static_cast<std::uint16_t>(v.position + n);
    peak_ = std::max(peak_, score_.count);
    return true;
}

void Music::DeleteEvent(std::uint16_t at) {
    if (at >= score_.count) return;
    auto& ev = score_.events;
    ++edits_;
    std::copy(ev.begin() + at + 1, ev.begin() + score_.count + 1, ev.begin() + at);
    --score_.count;
    for (VoiceState& v : voices_)
        if (v.position > at) --v.position;
}

void Music::MergeScaleEvents(std::uint16_t from) {
    if (from > score_.count) return;
    auto& ev = score_.events;
    std::uint16_t i = from;
    while (ev[i].byte[0] != EndEvent) {
        if (!(IsScale(ev[i]) && IsScale(ev[i + 1]))) {
            ++i;
            continue;
        }
        const Rational a = FactorOf(ev[i]);
        const Rational b = FactorOf(ev[i + 1]);
        const std::optional<Rational> p = TryMul(a, b);
        // A product with a term above 255 cannot be stored; the pair stays
        // as two events, which the engines apply one after the other.
        bool storable = p && p->num >= 1 && p->num <= 255 && p->den <= 255;
        // A voice standing between the two factors holds a but not b in its
        // chordLength. It moves past both (to the same moment in time), so
        // it must take b as well; if that product has no room, do not merge.
        Rational between[MaxVoices];
        for (std::uint8_t v = 0; storable && v < MaxVoices; ++v) {
            between[v] = voices_[v].chordLength;
            if (voices_[v].position != i + 1) continue;
            std::optional<Rational> held = TryMul(voices_[v].chordLength, b);
            if (held) between[v] = *held; else storable = false;
        }
        if (!storable) {
            ++i;
            continue;
        }
        for (std::uint8_t v = 0; v < MaxVoices; ++v) voices_[v].chordLength = between[v];
        DeleteEvent(static_cast<std::uint16_t>(i + 1));
        if (ExactCompare(*p, One()) == 0) {
            DeleteEvent(i);
        } else {
            ev[i].byte[1] = static_cast<std::uint8_t>(p->num);
            ev[i].byte[2] = static_cast<std::uint8_t>(p->den);
        }
    }
}

unsigned SoundingVoices(const Score& score) {
    unsigned voices = 0;
    for (std::uint16_t i = 0; i < score.count; ++i) {
        if (!IsChord(score.events[i])) continue;
        for (unsigned v = 0; v < MaxVoices; ++v)
            if (score.events[i].byte[v] != 0) voices |= 1u << v;
    }
    return voices;
}

void SilenceVoice(Score& score, std::uint8_t voice) {
    for (std::uint16_t i = 0; i < score.count; ++i)
        if (IsChord(score.events[i])) score.events[i].byte[voice - 1] = 0;
}

std::string PitchName(std::uint8_t pitch) {
    static constexpr const char* Names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (pitch == 0) return "-";
    return Names[(pitch - 1) % 12] + std::to_string((pitch - 1) / 12);
}

}  // namespace music

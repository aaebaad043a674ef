/*
 * Runs the engines' own score walk against a bus that does nothing, so chord lengths follow the
 * same tick changes as a play. Each chord starts at the running sample total, which keeps the
 * chords contiguous and sorted by start; the lookup by sample depends on that order. Accidentals
 * are filled in by a separate pass.
 */
#include "synth/timeline.hpp"

#include <algorithm>

#include "synth/pulse_synth.hpp"
#include "synth/wave_synth.hpp"

namespace synth {
namespace {

struct SilentBus {
    using Flags = bool;
    std::uint8_t In61() const { return 0; }
    void Out61(std::uint8_t) {}
    Flags SaveFlagsAndDisable() { return true; }
    void RestoreFlags(Flags) {}
    void Flush() {}
};

// Stands where an engine would: takes the walk's chords and counts samples.
template <class Synth>
struct Counter {
    std::uint16_t tickLength;
    Timeline& timeline;
    SilentBus silent;

    void SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
        // Computed per chord, since events change tickLength between chords: at 100, Wave gives
        // 111 * 101 = 11211 samples and Pulse 150 * 100 = 15000.
        const std::uint32_t n = Synth::SamplesPerChord(tickLength);
        timeline.chords.push_back({timeline.totalSamples, n, {p1, p2, p3}});
        timeline.totalSamples += n;
    }
    SilentBus& bus() { return silent; }
};

template <class Synth>
void Walk(Timeline& t, const std::uint8_t* score, std::uint16_t size, std::uint16_t tickLength) {
    Counter<Synth> counter{tickLength, t, {}};
    NoChordListener none;
    WalkScore<typename Synth::Traits>(counter, score, size, none);
}

}  // namespace

const TimedChord* Timeline::At(std::uint64_t sample) const {
    // Finds the first chord starting after `sample`; the one before it is the candidate. With
    // starts 0 and 11211, sample 11211 gives the second chord.
    auto it = std::upper_bound(chords.begin(), chords.end(), sample,
                               [](std::uint64_t s, const TimedChord& c) { return s < c.start; });
    if (it == chords.begin()) return nullptr;
    --it;
    return sample < it->start + it->samples ? &*it : nullptr;
}

std::optional<Timeline::Span> Timeline::SamplesOf(const music::Note& note) const {
    // endChord is exclusive, so it may equal the chord count; refusing empty ranges also keeps
    // endChord - 1 from going below 0.
    if (note.firstChord >= note.endChord || note.endChord > chords.size()) return std::nullopt;
    const TimedChord& last = chords[note.endChord - 1u];
    return Span{chords[note.firstChord].start, last.start + last.samples};
}

void SpellChords(Timeline& timeline, const music::NoteView& view) {
    if (!view.matchesScore() || !view.exact()) return;
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v)
        for (const music::Note& n : view.notes(v))
            for (std::size_t c = n.firstChord; c < n.endChord && c < timeline.chords.size(); ++c)
                timeline.chords[c].accidental[v - 1] = n.accidental;
}

Timeline MakeTimeline(EngineKind kind, const std::uint8_t* score, std::uint16_t size, std::uint16_t tickLength) {
    Timeline t;
    switch (kind) {
        case EngineKind::Wave: Walk<WaveSynth<SilentBus>>(t, score, size, tickLength); break;
        // Pulse's walk ignores size: only an end event or a stray byte 0x40..0xFC stops it.
        case EngineKind::Pulse: Walk<PulseSynth<SilentBus>>(t, score, size, tickLength); break;
    }
    return t;
}

}  // namespace synth

#include "imports/midi/pitches.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

#include "export/midi/midi_pitch.hpp"

namespace imports::midi {

using exports::midi::ConcertOffset;
using exports::midi::HighestPitch;
using exports::midi::LowestPitch;
using exports::midi::PitchForSound;

void SetPitches(std::vector<Note>& notes, synth::EngineKind engine, bool concert, double speed, Report& report) {
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<Note*>> parts;
    for (Note& n : notes) {
        n.pitch = concert ? static_cast<int>(std::lround(n.sound)) - ConcertOffset : PitchForSound(engine, n.sound, speed);
        parts[{n.track, n.channel}].push_back(&n);
    }
    // A part that leaves the speaker's range moves as a whole, by the fewest
    // octaves that bring the most of its notes in, so that its leaps keep
    // their direction; only what still lies outside moves note by note. A
    // part with a stray note or two stays where it is (the strays move
    // alone): a whole melody an octave from where it was written is a worse
    // change than a leap turned round at one note.
    const auto inRange = [](int p) { return p >= LowestPitch && p <= HighestPitch; };
    for (auto& entry : parts) {
        std::vector<Note*>& list = entry.second;  // a name the lambda can take (clang 14: no structured bindings)
        const auto fitting = [&](int k) {
            return static_cast<std::size_t>(
                std::count_if(list.begin(), list.end(), [&](const Note* n) { return inRange(n->pitch + 12 * k); }));
        };
        const std::size_t inPlace = fitting(0), strays = std::max<std::size_t>(1, list.size() / 20);
        int best = 0;
        std::size_t most = inPlace;
        for (int step = 1; step <= 21; ++step) {  // +1, -1, +2, -2, ...: MIDI's range is under 11 octaves
            const int k = step % 2 == 1 ? (step + 1) / 2 : -(step / 2);
            const std::size_t fits = fitting(k);
            if (fits > most) most = fits, best = k;
        }
        if (most - inPlace <= strays) best = 0;
        for (Note* n : list) {
            n->pitch += 12 * best;
            n->partMoved = best;
            while (n->pitch < LowestPitch) n->pitch += 12, ++n->aloneMoved;
            while (n->pitch > HighestPitch) n->pitch -= 12, --n->aloneMoved;
            if (n->partMoved != 0 || n->aloneMoved != 0) ++report.moved;
        }
    }
}

// Whether a black key is written as a flat: so in keys with flats, but a
// minor key's leading tone is raised (C# in D minor). Without a key
// signature, or in C major, it is a sharp.
bool FlatAt(const std::vector<KeySignature>& keys, std::int64_t units, int pitch) {
    const auto after = std::upper_bound(keys.begin(), keys.end(), units,
                                        [](std::int64_t at, const KeySignature& k) { return at < k.at; });
    if (after == keys.begin()) return false;
    const KeySignature* key = &*std::prev(after);
    if (key->sharps >= 0) return false;
    const int major = ((7 * key->sharps) % 12 + 12) % 12;  // its tonic's semitones above C
    const int leading = (major + 8) % 12;                  // a semitone below the relative minor's tonic
    return !(key->minor && (pitch - 1) % 12 == leading);
}

}  // namespace imports::midi

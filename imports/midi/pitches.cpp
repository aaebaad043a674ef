#include "imports/midi/pitches.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "export/midi/midi_pitch.hpp"
#include "imports/midi/midi_import.hpp"

namespace imports::midi {

using exports::midi::ConcertOffset;
using exports::midi::HighestPitch;
using exports::midi::LowestPitch;
using exports::midi::PitchForSound;

namespace {

bool InRange(int pitch) { return pitch >= LowestPitch && pitch <= HighestPitch; }

// A note its part's move left outside the speaker's range, moved alone.
void FitAlone(Note& n) {
    while (n.pitch < LowestPitch) n.pitch += 12, ++n.aloneMoved;
    while (n.pitch > HighestPitch) n.pitch -= 12, --n.aloneMoved;
}

}  // namespace

void SetPitches(std::vector<Note>& notes, synth::EngineKind engine, bool concert, double speed) {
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
    for (auto& entry : parts) {
        std::vector<Note*>& list = entry.second;  // a name the lambda can take (clang 14: no structured bindings)
        const auto fitting = [&](int k) {
            return static_cast<std::size_t>(
                std::count_if(list.begin(), list.end(), [&](const Note* n) { return InRange(n->pitch + 12 * k); }));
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
            FitAlone(*n);
        }
    }
}

void MoveByHand(std::vector<Note>& notes, int octaves) {
    for (Note& n : notes) {
        n.pitch += 12 * (octaves - n.partMoved - n.aloneMoved);
        n.partMoved = octaves;
        n.aloneMoved = 0;
        FitAlone(n);
    }
}

// Whether a black key is written as a flat: so in keys with flats, but a
// minor key's leading tone is raised (C# in D minor). In C major, or
// where no key is known (a file of this project's sets none), a sharp.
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

namespace imports::midi {

void ParseOctaveMoves(const std::string& text, OctaveMoves& moves) {
    const std::string range = std::to_string(-MaxOctaveMove) + " to " + std::to_string(MaxOctaveMove);
    const auto digits = [](const std::string& t) {
        return !t.empty() && t.size() <= 3 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        const std::string item = text.substr(pos, comma - pos);
        const std::size_t colon = std::min(item.find(':'), item.size());
        const std::string voiceText = item.substr(0, colon), moveText = colon < item.size() ? item.substr(colon + 1) : "";
        const bool signed_ = !moveText.empty() && (moveText[0] == '+' || moveText[0] == '-');
        const std::string magnitude = moveText.substr(signed_ ? 1 : 0);
        if (!digits(voiceText) || !digits(magnitude))
            throw std::invalid_argument("--octave takes VOICE:N, a voice 1 to 3 and N octaves from " + range +
                                        " (1:-1, 3:+1), separated by commas, not '" + item + "'");
        const int voice = std::stoi(voiceText), octaves = std::stoi(magnitude) * (moveText[0] == '-' ? -1 : 1);
        if (voice < 1 || voice > 3)
            throw std::invalid_argument("--octave names voice " + voiceText + " in '" + item + "': a tune has voices 1 to 3");
        if (octaves < -MaxOctaveMove || octaves > MaxOctaveMove)
            throw std::invalid_argument("--octave moves voice " + voiceText + " by " + moveText + " octaves in '" + item +
                                        "': give " + range);
        std::optional<int>& move = moves[static_cast<std::size_t>(voice - 1)];
        if (move && *move != octaves)
            throw std::invalid_argument("--octave moves voice " + voiceText + " twice, by " + std::to_string(*move) +
                                        " and by " + std::to_string(octaves));
        move = octaves;
        pos = comma + 1;
    }
}

}  // namespace imports::midi

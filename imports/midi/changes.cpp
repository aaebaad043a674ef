/*
 * Words what a MIDI import has to say. Notes changed in the same way share one tally, keyed by
 * kind, voice, track and octaves, and Finish turns each tally into one sentence placed at its
 * earliest note. Those sentences join the single warnings and all are sorted by time. Finish
 * appends to the stored warnings and then moves their texts out, so call it once, after the last
 * Warn and Count.
 */
#include "imports/midi/changes.hpp"

#include <algorithm>

#include "export/midi/midi_pitch.hpp"
#include "music/music.hpp"

namespace imports::midi {
namespace {

using exports::midi::HighestPitch;
using exports::midi::LowestPitch;

// The sign is dropped because ChangeText words the direction: both 1 and -1 give "an octave", -2
// gives "2 octaves".
std::string Octaves(int k) {
    const int n = k < 0 ? -k : k;
    return n == 1 ? "an octave" : std::to_string(n) + " octaves";
}

// "3 notes moved up an octave ...": what a count of notes went through.
std::string ChangeText(Change kind, std::size_t count, int octaves) {
    const bool one = count == 1;
    const std::string notes = std::to_string(count) + (one ? " note" : " notes");
    const std::string lowest = music::PitchName(static_cast<std::uint8_t>(LowestPitch));
    const std::string highest = music::PitchName(static_cast<std::uint8_t>(HighestPitch));
    const std::string way = octaves > 0 ? "up " : "down ";
    switch (kind) {
        case Change::PartMoved:
            return notes + " moved " + way + Octaves(octaves) + " with " + (one ? "its" : "their") +
                   " whole part, into the speaker's range (" + lowest + " to " + highest + ")";
        case Change::NoteMoved:
            // The sign tells which limit was passed: a move of +1 names the lowest note, -1 the
            // highest.
            return notes + (octaves > 0 ? " below the speaker's lowest note, " + lowest
                                        : " above the speaker's highest note, " + highest) +
                   ", moved " + way + Octaves(octaves);
        case Change::CannotFollow:
            return notes + " of octave 0 moved up an octave: the notation cannot reach " + (one ? "it" : "them") +
                   " from the note before";
        case Change::Merged: return notes + " merged into the same note struck with " + (one ? "it" : "them");
        case Change::DroppedUnderHigher:
            return notes + " dropped: a higher note of the voice starts with " + (one ? "it" : "each");
        case Change::DroppedOverLower:
            return notes + " dropped: the voice takes the lowest note of those that start together";
        case Change::DroppedNoVoice: return notes + " dropped: no voice was free (three at most)";
    }
    return notes;
}

}  // namespace

std::string Report::Where(std::uint32_t track, std::int64_t units) const {
    return sourceName_ + ": track " + std::to_string(track) + ", " + timeline_.Place(units) + ": warning: ";
}

std::vector<std::string> Report::Finish(const std::vector<std::string>& trackNames) {
    for (const auto& [key, c] : changes_) {
        // Tracks count from 1 and names from 0, so trackNames needs an entry for each track
        // counted, even an empty one.
        const std::string& name = trackNames[key.track - 1];
        std::string who = "track " + std::to_string(key.track) + (name.empty() ? "" : " '" + name + "'");
        if (key.voice >= 0) who = "voice " + std::to_string(key.voice + 1) + " (" + who + ")";
        warnings_.push_back({c.first, key.track, sourceName_ + ": warning: " + who + ": " +
                                                     ChangeText(key.kind, c.count, key.octaves) +
                                                     (c.count == 1 ? ", at " : ", first at ") + timeline_.Place(c.first)});
    }
    // The sort must be stable: at one place, single warnings then stay ahead of the counted ones
    // appended above.
    std::stable_sort(warnings_.begin(), warnings_.end(), [](const Warning& a, const Warning& b) { return a.at < b.at; });
    std::vector<std::string> out;
    for (Warning& w : warnings_) out.push_back(std::move(w.text));
    return out;
}

}  // namespace imports::midi

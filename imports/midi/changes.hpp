#pragma once
// What a MIDI import says: warnings at a track and a place, and the
// changes it made to many notes, each kind said once for each voice (or
// track) with a count and the first place.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "imports/midi/quantise.hpp"

namespace imports::midi {

enum class Change : std::uint8_t {
    PartMoved,
    NoteMoved,
    CannotFollow,
    Merged,
    DroppedUnderHigher,
    DroppedOverLower,
    DroppedNoVoice
};

class Report {
public:
    Report(const std::string& sourceName, const Timeline& timeline) : sourceName_(sourceName), timeline_(timeline) {}

    // "FILE: track T, bar B, beat N: warning: "
    std::string Where(std::uint32_t track, std::int64_t units) const;
    void Warn(std::uint32_t track, std::int64_t at, const std::string& text) {
        warnings_.push_back({at, track, Where(track, at) + text});
    }
    // A note changed: `voice` 0..2, or -1 for notes that reached no voice.
    void Count(Change kind, int voice, std::uint32_t track, std::int64_t at, int octaves = 0) {
        ChangeCount& c = changes_[{kind, voice, track, octaves}];
        if (c.count++ == 0 || at < c.first) c.first = at;
    }
    // The warnings, each counted change last, in the order of their places.
    std::vector<std::string> Finish(const std::vector<std::string>& trackNames);

    // The header's counts.
    std::size_t moved = 0, merged = 0, dropped = 0;

private:
    struct ChangeKey {
        Change kind;
        int voice;
        std::uint32_t track;
        int octaves;
        auto operator<=>(const ChangeKey&) const = default;
    };
    struct ChangeCount {
        std::size_t count = 0;
        std::int64_t first = 0;  // grid units
    };
    struct Warning {
        std::int64_t at;  // grid units, for the order
        std::uint32_t track;
        std::string text;
    };

    const std::string& sourceName_;
    const Timeline& timeline_;
    std::vector<Warning> warnings_;
    std::map<ChangeKey, ChangeCount> changes_;
};

}  // namespace imports::midi

/*
 * Renders a score's events as hex text and lays given events straight into the score, past the
 * code that places notes. Lay leaves the voices alone, so a test that cares about them sets
 * position and chordLength itself afterwards.
 */
#pragma once
// Builds scores by hand and compares them as "31 00 00, FF 00 00" strings.
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "music/music.hpp"

namespace music::testing {

inline std::string Events(const Music& m) {
    std::string out;
    // Runs to count inclusive, because the EndEvent stands at index count; an empty score
    // therefore gives "FF 00 00".
    for (std::uint16_t i = 0; i <= m.score().count; ++i) {
        char buf[16];
        const auto& b = m.score().events[i].byte;
        std::snprintf(buf, sizeof buf, "%s%02X %02X %02X", i ? ", " : "", b[0], b[1], b[2]);
        out += buf;
    }
    return out;
}

// Replaces the score by the given events, EndEvent appended.
inline void Lay(Music& m, std::initializer_list<ScoreEvent> events) {
    std::uint16_t i = 0;
    for (const ScoreEvent& e : events) m.score().events[i++] = e;
    m.score().events[i] = ScoreEvent{{EndEvent, 0, 0}};
    m.score().count = i;
}

inline ScoreEvent Scale(std::uint8_t n, std::uint8_t d) { return {{ScaleEvent, n, d}}; }
inline ScoreEvent Chord(std::uint8_t p1, std::uint8_t p2 = 0, std::uint8_t p3 = 0) { return {{p1, p2, p3}}; }

inline Rational R(int n, int d) { return {static_cast<std::int16_t>(n), static_cast<std::uint16_t>(d)}; }

inline std::unique_ptr<Music> Fresh() { return std::make_unique<Music>(); }

}  // namespace music::testing

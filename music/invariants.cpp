#include "music/invariants.hpp"

#include "music/chord_walk.hpp"

namespace music {

std::string BrokenInvariant(const Music& m) {
    const Score& s = m.score();
    if (s.count >= MaxEvents) return "count " + std::to_string(s.count) + " reaches MaxEvents";
    if (s.events[s.count] != ScoreEvent{{EndEvent, 0, 0}}) return "no EndEvent at count";
    for (std::uint16_t i = 0; i < s.count; ++i) {
        const ScoreEvent& e = s.events[i];
        if (e.byte[0] == EndEvent) return "EndEvent before count at " + std::to_string(i);
        if (e.byte[0] == TickEvent && i != 0) return "TickEvent away from index 0";
        if (IsScale(e) && (e.byte[1] == 0 || e.byte[2] == 0 || e.byte[1] == e.byte[2]))
            return "ScaleEvent with a zero term or factor 1 at " + std::to_string(i);
    }
    const auto who = [](std::uint8_t v) { return "voice " + std::to_string(v) + ": "; };
    for (std::uint8_t v = 1; v <= MaxVoices; ++v)
        if (m.voice(v).position > s.count) return who(v) + "position beyond count";
    // One walk for all voices: the length in force where each one stands,
    // and its byte in every chord from there on.
    for (ScoreWalk walk(s);; walk.Step()) {
        const std::uint16_t i = walk.index();
        for (std::uint8_t v = 1; v <= MaxVoices; ++v) {
            const VoiceState& vs = m.voice(v);
            if (vs.position == i) {
                if (!walk.exact()) return who(v) + "chord lengths leave the range";
                // Field by field: the library compares lengths so, and keeps
                // them in lowest terms.
                if (walk.length() != Widen(vs.chordLength))
                    return who(v) + "chordLength differs from the factors below position";
            }
            if (i >= vs.position && !walk.atEnd() && IsChord(walk.event()) && walk.event().byte[v - 1] != 0)
                return who(v) + "pitch in a chord at or after position, at " + std::to_string(i);
        }
        if (walk.atEnd()) return {};
    }
}

}  // namespace music

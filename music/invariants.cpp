#include "music/invariants.hpp"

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
    for (std::uint8_t v = 1; v <= MaxVoices; ++v) {
        const VoiceState& vs = m.voice(v);
        const std::string who = "voice " + std::to_string(v) + ": ";
        if (vs.position > s.count) return who + "position beyond count";
        Rational product = One();
        for (std::uint16_t i = 0; i < vs.position; ++i) {
            if (!IsScale(s.events[i])) continue;
            std::optional<Rational> p = TryMul(product, FactorOf(s.events[i]));
            if (!p) return who + "chord lengths leave the range";
            product = *p;
        }
        if (product != vs.chordLength) return who + "chordLength differs from the factors below position";
        for (std::uint16_t i = vs.position; i < s.count; ++i) {
            const ScoreEvent& e = s.events[i];
            if (IsChord(e) && e.byte[v - 1] != 0)
                return who + "pitch in a chord at or after position, at " + std::to_string(i);
        }
    }
    return {};
}

}  // namespace music

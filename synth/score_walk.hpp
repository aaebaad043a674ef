#pragma once
// How a score is played, shared by both engines: the walk over the event
// bytes, the tick arithmetic and the end of play. The engines' differences
// come in through their traits (synth/traits.hpp).
#include <cstddef>
#include <cstdint>

#include "music/score.hpp"

namespace synth {

// Bytes below this start a ChordEvent; 0x40..0xFC start no event at all.
inline constexpr std::uint8_t FirstNonChordByte = 0x40;

// What a listener learns after each chord has sounded.
struct ChordPlayed {
    std::size_t offset;  // byte offset of the chord's event in the score
    std::uint8_t pitch1, pitch2, pitch3;
    std::uint16_t tickLength;  // the value the chord was played with
};

struct NoChordListener {
    void operator()(const ChordPlayed&) const {}
};

template <class Traits>
constexpr std::uint16_t ScaleTickLength(std::uint16_t tickLength, std::uint8_t a, std::uint8_t b) {
    // The real machine faults on a division by zero; no library score holds
    // one, and a player must not crash on it: the event is ignored.
    if (b == 0) return tickLength;
    if constexpr (Traits::WrapsScaleProduct) {
        return static_cast<std::uint16_t>(static_cast<std::uint16_t>(tickLength * a) / b);
    } else {
        // A quotient beyond 16 bits (a fault on the real machine) keeps its
        // low 16 bits, like the rest of the engines' arithmetic.
        return static_cast<std::uint16_t>(static_cast<std::uint32_t>(tickLength) * a / b);
    }
}

// Whether ScaleTickLength leaves 16 bits on the way, so that its result is
// not (tickLength × a) div b: WaveSynth's product or PulseSynth's quotient
// wrapped. For tools that tell where a score plays shorter than written.
template <class Traits>
constexpr bool ScaleWraps(std::uint16_t tickLength, std::uint8_t a, std::uint8_t b) {
    return b != 0 && ScaleTickLength<Traits>(tickLength, a, b) != std::uint32_t{tickLength} * a / b;
}

// Plays score[0..] on `engine`, which has a `tickLength`, SoundChord(p1, p2,
// p3) and bus(). `listener` is called after every chord.
template <class Traits, class Engine, class Listener>
void WalkScore(Engine& engine, const std::uint8_t* score, std::uint16_t size, Listener& listener) {
    std::size_t i = 0;
    for (;;) {
        // An event whose bytes 1 and 2 would lie beyond size ends the play
        // as if it stood at size: nothing outside the given bytes is read.
        if constexpr (Traits::HonoursSize) {
            if (i >= size) break;
        }
        const std::uint8_t kind = score[i];
        if (kind == music::EndEvent) break;
        if (kind >= FirstNonChordByte && kind < music::ScaleEvent) {
            if constexpr (Traits::SkipsStrayByte) {
                ++i;
                continue;
            } else {
                break;
            }
        }
        if constexpr (Traits::HonoursSize) {
            if (size - i < 3) break;
        }
        const std::uint8_t b1 = score[i + 1];
        const std::uint8_t b2 = score[i + 2];
        if (kind == music::ScaleEvent) {
            engine.tickLength = ScaleTickLength<Traits>(engine.tickLength, b1, b2);
        } else if (kind == music::TickEvent) {
            engine.tickLength = static_cast<std::uint16_t>(b1 | b2 << 8);
        } else {
            const std::uint16_t tickLength = engine.tickLength;
            engine.SoundChord(kind, b1, b2);
            listener(ChordPlayed{i, kind, b1, b2, tickLength});
        }
        i += 3;
    }
    auto& bus = engine.bus();
    if constexpr (Traits::ClearsPortAtEnd) {
        // Timer 2 gate and speaker data off; the other bits as read.
        bus.Out61(static_cast<std::uint8_t>(bus.In61() & 0xFC));
    }
    bus.Flush();
}

}  // namespace synth

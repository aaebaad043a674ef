#pragma once
// PulseSynth: three square waves, each the top bit of a phase accumulator;
// the number of high voices is the width of the pulse in four slots.
#include <cstdint>
#include <utility>

#include "synth/bus.hpp"
#include "synth/chord_loop.hpp"
#include "synth/increment_tables.hpp"
#include "synth/level_writes.hpp"
#include "synth/score_walk.hpp"
#include "synth/traits.hpp"

namespace synth {

template <Bus B>
class PulseSynth {
public:
    using Traits = PulseTraits;
    static constexpr unsigned SamplesPerPass = Traits::SamplesPerPass;
    static constexpr const IncrementTableType& IncrementTable = PulseIncrements;
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t t) { return Traits::SamplesPerChord(t); }

    // Start-up: the port is read here and never again, so
    // every slot write carries the upper bits as they were at start-up.
    explicit PulseSynth(B bus) : bus_(std::move(bus)) {
        onValue = static_cast<std::uint8_t>((bus_.In61() & 0xFC) | 0x02);
    }

    template <class Listener = NoChordListener>
    void PlayScore(const std::uint8_t* score, std::uint16_t size, Listener&& listener = {}) {
        // Voice 1 exists only for a play; it starts from phase 0 so that
        // every play is reproducible.
        increment1 = 0;
        phase1 = 0;
        WalkScore<Traits>(*this, score, size, listener);
    }

    void SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3);

    std::uint8_t offValue() const { return static_cast<std::uint8_t>(onValue - 2); }

    B& bus() { return bus_; }
    const B& bus() const { return bus_; }

    // Engine state, open so that tests can set a voice's phase.
    std::uint16_t increment1 = 0;
    std::uint16_t phase1 = 0;
    std::uint16_t increment2 = 0;
    std::uint16_t phase2 = 0;
    std::uint16_t increment3 = 0;
    std::uint16_t phase3 = 0;
    std::uint16_t tickLength = StartTickLength;
    std::uint8_t onValue = 2;

private:
    // On the real machine a short busy wait between slots; on the virtual PC
    // every write already takes its slot of time, so there is nothing to wait.
    static void SlotDelay() {}

    B bus_;
};

template <Bus B>
void PulseSynth<B>::SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
    increment1 = IncrementTable[p1 & PitchMask];
    increment2 = IncrementTable[p2 & PitchMask];
    increment3 = IncrementTable[p3 & PitchMask];
    const std::uint16_t d1 = increment1, d2 = increment2, d3 = increment3;
    // onValue always has bit 1 set; saying so lets the compiler see which
    // writes change the speaker level.
    const auto on = static_cast<std::uint8_t>(onValue | 0x02);
    const auto off = static_cast<std::uint8_t>(on & 0xFD);
    // Forced inline: about 4% faster here, unlike WaveSynth, whose loop GCC
    // lays out better when it decides by itself.
    RunChord(*this, SamplesPerChord(tickLength), [=](B& bus, Phases& ph) __attribute__((always_inline)) {
        ph.ph1 = static_cast<std::uint16_t>(ph.ph1 + d1);
        ph.ph2 = static_cast<std::uint16_t>(ph.ph2 + d2);
        ph.ph3 = static_cast<std::uint16_t>(ph.ph3 + d3);
        const unsigned k = (ph.ph1 >> 15u) + (ph.ph2 >> 15u) + (ph.ph3 >> 15u);
        WriteLevel<Traits::WritesPerSample>(bus, k, on, off, SlotDelay);
    });
}

}  // namespace synth

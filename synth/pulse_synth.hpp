#pragma once
// PulseSynth: three square waves, each the top bit of a phase accumulator;
// the number of high voices is the width of the pulse in four slots.
#include <cstdint>
#include <utility>

#include "synth/bus.hpp"
#include "synth/increment_tables.hpp"
#include "synth/level_writes.hpp"
#include "synth/score_walk.hpp"
#include "synth/traits.hpp"

namespace synth {

template <Bus B>
class PulseSynth {
public:
    using Traits = PulseTraits;
    static constexpr unsigned SamplesPerPass = 150;
    static constexpr const IncrementTableType& IncrementTable = PulseIncrements;

    // tickLength passes of 150 samples; a tickLength of 0 counts as 65536.
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t tickLength) {
        return SamplesPerPass * (tickLength == 0 ? 65536u : tickLength);
    }

    // The module initialisation: the port is read here and never again, so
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
    std::uint16_t tickLength = 100;
    std::uint8_t onValue = 2;

private:
    // The chord's locals go back into the engine and its bus, and the
    // interrupt flag is restored: also when a listener throws mid-chord.
    void EndChord(const B& bus, std::uint16_t ph1, std::uint16_t ph2, std::uint16_t ph3, typename B::Flags flags) {
        bus_ = bus;
        phase1 = ph1;
        phase2 = ph2;
        phase3 = ph3;
        bus_.RestoreFlags(flags);
    }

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
    const auto flags = bus_.SaveFlagsAndDisable();

    // Locals, not members, in the loop: the bus's stores could otherwise
    // alias them and force a reload after every write.
    B bus = bus_;
    std::uint16_t ph1 = phase1, ph2 = phase2, ph3 = phase3;
    const std::uint16_t d1 = increment1, d2 = increment2, d3 = increment3;
    // onValue always has bit 1 set; saying so lets the compiler see which
    // writes change the speaker level.
    const auto on = static_cast<std::uint8_t>(onValue | 0x02);
    const auto off = static_cast<std::uint8_t>(on & 0xFD);
    // The passes run as one count: the samples follow each other the same way.
    const std::uint32_t samples = SamplesPerChord(tickLength);
    try {
        for (std::uint32_t s = 0; s < samples; ++s) {
            ph1 = static_cast<std::uint16_t>(ph1 + d1);
            ph2 = static_cast<std::uint16_t>(ph2 + d2);
            ph3 = static_cast<std::uint16_t>(ph3 + d3);
            const unsigned k = (ph1 >> 15u) + (ph2 >> 15u) + (ph3 >> 15u);
            WriteLevel<Traits::WritesPerSample>(bus, k, on, off, SlotDelay);
        }
    } catch (...) {
        EndChord(bus, ph1, ph2, ph3, flags);
        throw;
    }
    EndChord(bus, ph1, ph2, ph3, flags);
    bus_.Flush();
}

}  // namespace synth

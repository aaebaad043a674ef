#pragma once
// WaveSynth: three square waves read from a 256-step waveform table, summed
// and turned into one of eight pulse widths per sample.
#include <array>
#include <cstdint>
#include <utility>

#include "synth/bus.hpp"
#include "synth/increment_tables.hpp"
#include "synth/level_writes.hpp"
#include "synth/score_walk.hpp"
#include "synth/traits.hpp"

namespace synth {

template <Bus B>
class WaveSynth {
public:
    using Traits = WaveTraits;
    static constexpr unsigned PassesPerChord = 111;

    // 111 passes of tickLength + 1 samples. 32 bits: a tickLength of 65535
    // gives 65536 samples a pass, and the count must not wrap.
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t tickLength) {
        return PassesPerChord * (std::uint32_t{tickLength} + 1);
    }

    // The module initialisation.
    explicit WaveSynth(B bus) : bus_(std::move(bus)) { BuildTables(); }

    template <class Listener = NoChordListener>
    void PlayScore(const std::uint8_t* score, std::uint16_t size, Listener&& listener = {}) {
        WalkScore<Traits>(*this, score, size, listener);
    }

    void SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3);

    B& bus() { return bus_; }
    const B& bus() const { return bus_; }

    // Engine state, open so that tests can set a voice's phase.
    IncrementTableType IncrementTable{};
    std::uint16_t tickLength = 100;
    std::array<std::uint8_t, 256> Waveform{};
    std::uint16_t phase1 = 0;
    std::uint16_t phase2 = 0;
    std::uint16_t phase3 = 0;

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

    void BuildTables() {
        IncrementTable = ComputeWaveIncrements();
        // High (85) for the first half of a cycle, low (0) for the second:
        // three high voices sum to 255, so the 8-bit sum never wraps.
        for (std::size_t i = 0; i < Waveform.size(); ++i) Waveform[i] = i < 128 ? 0x55 : 0;
    }

    B bus_;
};

template <Bus B>
void WaveSynth<B>::SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
    // The port is read once per chord, before interrupts go off, so a change
    // of its other bits between chords is carried into this chord's writes.
    const std::uint8_t offValue = static_cast<std::uint8_t>(bus_.In61() & 0xFD);
    const std::uint8_t onValue = static_cast<std::uint8_t>(offValue | 0x02);
    const std::uint16_t d1 = IncrementTable[p1 & PitchMask];
    const std::uint16_t d2 = IncrementTable[p2 & PitchMask];
    const std::uint16_t d3 = IncrementTable[p3 & PitchMask];
    const auto flags = bus_.SaveFlagsAndDisable();

    // Locals, not members, in the loop: the bus's stores could otherwise
    // alias them and force a reload after every write.
    B bus = bus_;
    std::uint16_t ph1 = phase1, ph2 = phase2, ph3 = phase3;
    // The passes run as one count: the samples follow each other the same way.
    const std::uint32_t samples = SamplesPerChord(tickLength);
    const std::uint8_t* wave = Waveform.data();
    try {
        for (std::uint32_t s = 0; s < samples; ++s) {
            ph1 = static_cast<std::uint16_t>(ph1 + d1);
            ph2 = static_cast<std::uint16_t>(ph2 + d2);
            ph3 = static_cast<std::uint16_t>(ph3 + d3);
            const auto sum = static_cast<std::uint8_t>(wave[ph1 >> 8] + wave[ph2 >> 8] + wave[ph3 >> 8]);
            WriteLevel<Traits::WritesPerSample>(bus, sum >> 5u, onValue, offValue);
        }
    } catch (...) {
        EndChord(bus, ph1, ph2, ph3, flags);
        throw;
    }
    EndChord(bus, ph1, ph2, ph3, flags);
    bus_.Flush();
}

}  // namespace synth

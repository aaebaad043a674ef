#pragma once
// WaveSynth: three square waves read from a 256-step waveform table, summed
// and turned into one of eight pulse widths per sample.
#include <array>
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
class WaveSynth {
public:
    using Traits = WaveTraits;
    static constexpr unsigned PassesPerChord = Traits::PassesPerChord;
    static constexpr std::uint32_t SamplesPerChord(std::uint16_t t) { return Traits::SamplesPerChord(t); }

    // The engine's start-up: StartTickLength, tables computed.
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
    std::uint16_t tickLength = StartTickLength;
    std::array<std::uint8_t, 256> Waveform{};
    std::uint16_t phase1 = 0;
    std::uint16_t phase2 = 0;
    std::uint16_t phase3 = 0;

private:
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
    const std::uint8_t* wave = Waveform.data();
    RunChord(*this, SamplesPerChord(tickLength), [&](B& bus, Phases& ph) {
        ph.ph1 = static_cast<std::uint16_t>(ph.ph1 + d1);
        ph.ph2 = static_cast<std::uint16_t>(ph.ph2 + d2);
        ph.ph3 = static_cast<std::uint16_t>(ph.ph3 + d3);
        const auto sum = static_cast<std::uint8_t>(wave[ph.ph1 >> 8] + wave[ph.ph2 >> 8] + wave[ph.ph3 >> 8]);
        WriteLevel<Traits::WritesPerSample>(bus, sum >> 5u, onValue, offValue);
    });
}

}  // namespace synth

#pragma once
// Test rigs: an engine on a recording bus, and small score builders.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "tests/support/recording_bus.hpp"
#include "synth/pulse_synth.hpp"
#include "synth/wave_synth.hpp"

namespace synth_test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Chord(std::uint8_t p1, std::uint8_t p2 = 0, std::uint8_t p3 = 0) { return {p1, p2, p3}; }
inline Bytes Tick(std::uint16_t t) {
    return {0xFE, static_cast<std::uint8_t>(t & 0xFF), static_cast<std::uint8_t>(t >> 8)};
}
inline Bytes Scale(std::uint8_t n, std::uint8_t d) { return {0xFD, n, d}; }
inline Bytes End() { return {0xFF, 0, 0}; }

inline Bytes Score(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// An engine on a RecordingBus whose port reads 0xB3 at power-on.
template <template <class> class E>
struct Rig {
    using Engine = E<support::RecordingBus>;
    static constexpr unsigned N = Engine::Traits::WritesPerSample;

    explicit Rig(std::uint8_t powerOn61 = 0xB3, bool interrupts = true)
        : engine(support::RecordingBus(log, powerOn61, interrupts)) {}

    // Plays `score` with its own length as the size (or `size`).
    void Play(const Bytes& score, int size = -1) {
        engine.PlayScore(score.data(), static_cast<std::uint16_t>(size < 0 ? score.size() : static_cast<std::size_t>(size)));
    }
    Bytes writes() const { return support::Writes(log); }
    std::vector<int> levels() const { return support::SampleLevels(writes(), N); }

    std::vector<support::BusOp> log;  // before the engine: its bus points here
    Engine engine;
};

using WaveRig = Rig<synth::WaveSynth>;
using PulseRig = Rig<synth::PulseSynth>;

// Runs of equal values: (value, length) pairs.
inline std::vector<std::pair<int, std::size_t>> Runs(const std::vector<int>& values) {
    std::vector<std::pair<int, std::size_t>> runs;
    for (int v : values) {
        if (!runs.empty() && runs.back().first == v) ++runs.back().second;
        else runs.emplace_back(v, 1);
    }
    return runs;
}

}  // namespace synth_test

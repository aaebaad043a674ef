// The engines' sample loops driving the virtual PC's port, edges recorded
// and handed on in blocks. Reports samples per second of CPU time and the
// ratio to real time at speed 1 (how many times faster than the tune plays).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pc/machine.hpp"
#include "bench/support/touching_consumer.hpp"

namespace {

// A bus that keeps the port and the clock and counts speaker-on writes, but
// records no edges: the engine's own share of the loop.
class CountingBus {
public:
    using Flags = bool;
    std::uint8_t In61() const { return port_; }
    void Out61(std::uint8_t v) {
        port_ = v;
        on_ += v & 2u;
        ++clock_;
    }
    Flags SaveFlagsAndDisable() { return true; }
    void RestoreFlags(Flags) {}
    void Flush() { benchmark::DoNotOptimize(on_); }

private:
    std::uint8_t port_ = 0;
    std::uint64_t clock_ = 0;
    std::uint64_t on_ = 0;
};

// A chord of three sounding voices (C, E, G of octave 3) set up at
// tickLength `tick`, so that levels change as in the tunes.
template <class E>
void SoundChords(benchmark::State& state, E& engine, std::uint16_t tick, std::uint64_t samplesPerChord) {
    engine.tickLength = tick;
    for (auto _ : state) engine.SoundChord(37, 41, 44);
    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(samplesPerChord);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
    // Seconds of sound per second of CPU at speed 1.
    state.counters["x_realtime"] = benchmark::Counter(samples / E::Traits::SamplesPerSecond, benchmark::Counter::kIsRate);
}

void BM_WaveSynthVirtualPc(benchmark::State& state) {
    TouchingConsumer consumer;
    pc::WaveMachine machine(consumer);
    SoundChords(state, machine.synth(), 324, 111 * 325);
}

void BM_PulseSynthVirtualPc(benchmark::State& state) {
    TouchingConsumer consumer;
    pc::PulseMachine machine(consumer);
    SoundChords(state, machine.synth(), 120, 150 * 120);
}

void BM_WaveSynthCounting(benchmark::State& state) {
    synth::WaveSynth<CountingBus> engine{CountingBus{}};
    SoundChords(state, engine, 324, 111 * 325);
}

void BM_PulseSynthCounting(benchmark::State& state) {
    synth::PulseSynth<CountingBus> engine{CountingBus{}};
    SoundChords(state, engine, 120, 150 * 120);
}

}  // namespace

BENCHMARK(BM_WaveSynthVirtualPc);
BENCHMARK(BM_PulseSynthVirtualPc);
BENCHMARK(BM_WaveSynthCounting);
BENCHMARK(BM_PulseSynthCounting);

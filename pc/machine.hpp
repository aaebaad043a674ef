#pragma once
// A whole virtual PC with one engine on it, its speaker edges going to an
// EdgeConsumer: what `speaker play` and `speaker trace` run a tune on.
//
//   pc::WaveMachine machine(consumer, pc::PowerOn61);
//   music::Music music(machine.engine());
//   ... build ...; music.Play(); machine.Finish();
//
// An exception thrown by the consumer leaves PlayScore with the virtual PC
// consistent: the writes made so far counted, interrupts as before the
// chord, the engine's phases kept.
#include <cstdint>
#include <utility>
#include <vector>

#include "pc/edge_recorder.hpp"
#include "pc/virtual_pc.hpp"
#include "synth/bound_engine.hpp"
#include "synth/pulse_synth.hpp"
#include "synth/engines.hpp"
#include "synth/wave_synth.hpp"

namespace pc {

template <class E>
class Machine {
public:
    using Synth = E;
    // About 2048 samples of a sounding chord: a block every few tens of ms.
    static constexpr std::size_t BlockEdges = 4096;

    // The engine's initialisation runs here, on a port reading powerOn61.
    explicit Machine(EdgeConsumer& consumer, std::uint8_t powerOn61 = PowerOn61)
        : buffer_(BlockEdges), engine_(VirtualPc(EdgeRecorder(buffer_, consumer), powerOn61)) {}
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // For music::Music. Every play hands its last edges on as it ends.
    music::Engine& engine() { return engine_; }
    Synth& synth() { return engine_.engine(); }
    VirtualPc& pc() { return synth().bus(); }
    const VirtualPc& pc() const { return engine_.engine().bus(); }
    std::uint64_t clock() const { return pc().clock(); }
    // Slots per second at a speed factor, to turn the clock into time.
    static constexpr double SlotsPerSecond(double speed = 1.0) {
        return synth::SlotsPerSecond(Synth::Traits::Kind, speed);
    }

    // No more plays: tells the consumer the run is over.
    void Finish() { pc().Finish(); }

private:
    std::vector<SpeakerEdge> buffer_;
    synth::BoundEngine<Synth> engine_;
};

using WaveMachine = Machine<synth::WaveSynth<VirtualPc>>;
using PulseMachine = Machine<synth::PulseSynth<VirtualPc>>;

// Builds the machine for `kind` and returns f(machine).
template <class F>
decltype(auto) WithMachine(synth::EngineKind kind, EdgeConsumer& consumer, std::uint8_t powerOn61, F&& f) {
    switch (kind) {
        case synth::EngineKind::Wave: {
            WaveMachine machine(consumer, powerOn61);
            return std::forward<F>(f)(machine);
        }
        case synth::EngineKind::Pulse: {
            PulseMachine machine(consumer, powerOn61);
            return std::forward<F>(f)(machine);
        }
    }
    __builtin_unreachable();
}

}  // namespace pc

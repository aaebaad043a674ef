#pragma once
// The virtual PC the engines play on: port 0x61, the interrupt flag and a
// clock that gives every port write one slot of time. Its speaker output
// goes to an EdgeRecorder. It is the engines' bus (synth/bus.hpp).
#include <cstdint>

#include "pc/edge_recorder.hpp"
#include "pc/interrupt_flag.hpp"
#include "pc/port61.hpp"

namespace pc {

class VirtualPc {
public:
    using Flags = InterruptFlag::Saved;

    VirtualPc(EdgeRecorder recorder, std::uint8_t powerOn61 = PowerOn61)
        : port_(powerOn61), recorder_(recorder) {}

    std::uint8_t In61() const { return port_.Read(); }  // reading takes no time
    [[gnu::always_inline]] void Out61(std::uint8_t value) {
        port_.Write(value);
        // The clock moves first: if the recorder's consumer throws, the write
        // it was told of is counted.
        const std::uint64_t slot = clock_++;
        recorder_.Record(slot, SpeakerLevel(value));
    }
    Flags SaveFlagsAndDisable() { return interrupts_.SaveAndDisable(); }
    void RestoreFlags(Flags saved) { interrupts_.Restore(saved); }
    void Flush() { recorder_.Flush(clock_); }
    // The run is over: the consumer gets the last edges and is told so.
    void Finish() { recorder_.Finish(clock_); }

    // Slots (port writes) since power-on: the time is clock() / SlotsPerSecond.
    std::uint64_t clock() const { return clock_; }
    const Port61& port61() const { return port_; }
    Port61& port61() { return port_; }
    const InterruptFlag& interrupts() const { return interrupts_; }
    InterruptFlag& interrupts() { return interrupts_; }
    const EdgeRecorder& recorder() const { return recorder_; }

private:
    Port61 port_;
    InterruptFlag interrupts_;
    std::uint64_t clock_ = 0;
    EdgeRecorder recorder_;
};

}  // namespace pc

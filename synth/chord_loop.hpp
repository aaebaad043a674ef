#pragma once
// The bookkeeping around one chord's samples, shared by both engines: the
// interrupt flag saved and cleared for exactly the chord, the bus and the
// phases worked on as locals (so that the port state stays in registers),
// and both put back, with the flag restored, however the chord ends, also
// when a listener throws mid-chord.
#include <cstdint>

namespace synth {

// The three voices' phases while a chord plays.
struct Phases {
    std::uint16_t ph1, ph2, ph3;
};

template <class Engine, class B, class Flags>
void PutBack(Engine& engine, const B& bus, Phases ph, Flags flags) {
    engine.bus() = bus;
    engine.phase1 = ph.ph1;
    engine.phase2 = ph.ph2;
    engine.phase3 = ph.ph3;
    engine.bus().RestoreFlags(flags);
}

// `engine` has bus(), phase1, phase2 and phase3. `sample(bus, phases)` plays
// one sample: it steps the phases and writes the sample's slots. Always
// inlined, with the sample inside it: called out of line, the sample's
// captured values would sit in memory the bus's stores may alias.
template <class Engine, class Sample>
[[gnu::always_inline]] inline void RunChord(Engine& engine, std::uint32_t samples, Sample sample) {
    auto& home = engine.bus();
    const auto flags = home.SaveFlagsAndDisable();
    // Locals, not members, in the loop: the bus's stores could otherwise
    // alias them and force a reload after every write.
    auto bus = home;
    Phases ph{engine.phase1, engine.phase2, engine.phase3};
    try {
        for (std::uint32_t s = 0; s < samples; ++s) sample(bus, ph);
    } catch (...) {
        PutBack(engine, bus, ph, flags);
        throw;
    }
    PutBack(engine, bus, ph, flags);
    home.Flush();
}

}  // namespace synth

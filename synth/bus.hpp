#pragma once
// What an engine needs of the machine it runs on: port 0x61 and the
// processor's interrupt flag. Engines are templates over their bus, so every
// port write inlines into the sample loop.
#include <concepts>
#include <cstdint>

namespace synth {

// A bus is a small value. For the length of a chord an engine works on a
// local copy and assigns it back afterwards, so that the port state stays in
// registers while the samples run: a copy must carry the machine's state by
// value, and nothing may read the original while the copy is out.
template <class B>
concept Bus = std::copyable<B> && requires(B& bus, std::uint8_t value, typename B::Flags flags) {
    { bus.In61() } -> std::same_as<std::uint8_t>;
    bus.Out61(value);
    // Saves the processor flags and disables maskable interrupts.
    { bus.SaveFlagsAndDisable() } -> std::same_as<typename B::Flags>;
    bus.RestoreFlags(flags);
    // A chord or a play has ended: what was written so far may be passed on.
    // May throw (a listener stopping the play); the bus stays consistent.
    bus.Flush();
};

}  // namespace synth

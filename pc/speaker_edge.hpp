#pragma once
// The virtual PC's speaker output: a stream of level changes, each stamped
// with the port-write slot at which it happened. Slots are the virtual clock:
// every port write takes one slot, so time in seconds is slot / slotsPerSecond.
#include <cstdint>
#include <span>

namespace pc {

struct SpeakerEdge {
    std::uint64_t slot;   // slot index of the write that changed the level
    std::uint8_t level;   // speaker data bit after the write: 0 or 1
};

// Receives edges in blocks, never one call per edge.
class EdgeConsumer {
public:
    virtual ~EdgeConsumer() = default;
    // edges are in time order; `now` is the slot the virtual clock has reached
    // (>= every edge's slot): the level is known up to `now`.
    virtual void Consume(std::span<const SpeakerEdge> edges, std::uint64_t now) = 0;
    // No more edges; the level stays as it is.
    virtual void Finish(std::uint64_t now) = 0;
};

}  // namespace pc

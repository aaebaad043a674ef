/*
 * Passes a recorder's block of edges on to its consumer's virtual Consume.
 */
#include "pc/edge_recorder.hpp"

namespace pc {

void Deliver(EdgeConsumer& consumer, std::span<const SpeakerEdge> edges, std::uint64_t now) {
    consumer.Consume(edges, now);
}

}  // namespace pc

#pragma once
// An edge consumer that touches every edge, as a renderer would, so that
// no work of the engines can be optimised away.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>

#include "pc/speaker_edge.hpp"

class TouchingConsumer final : public pc::EdgeConsumer {
public:
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override {
        for (const pc::SpeakerEdge& e : edges) sum_ += e.slot ^ e.level;
        benchmark::DoNotOptimize(sum_ += now);
    }
    void Finish(std::uint64_t) override {}

private:
    std::uint64_t sum_ = 0;
};

#pragma once
// Speaker streams shaped like the engines' output, for tests and
// measurements: up to three square-wave voices (16-bit phase accumulators
// whose top bit is the wave) mixed by counting the voices that are high, and
// every engine sample written as a fixed number of slots, on for the first
// few and off for the rest.
#include <array>
#include <cstdint>
#include <vector>

#include "pc/speaker_edge.hpp"

namespace support {

struct EngineShape {
    int slotsPerSample;
    std::array<int, 4> onSlots;  // on-slots for 0..3 voices high; always below slotsPerSample
    bool highWhenTopBitClear;
};

// 4 slots a sample, k voices high give k on-slots.
inline constexpr EngineShape PulseShape{4, {0, 1, 2, 3}, false};
// 8 slots a sample, 0..3 voices high give 0, 2, 5 or 7 on-slots.
inline constexpr EngineShape WaveShape{8, {0, 2, 5, 7}, true};

using Voices = std::array<std::uint16_t, 3>;

class SyntheticEngine {
public:
    SyntheticEngine(EngineShape shape, Voices increments, Voices phases = {});

    // Appends the level changes of the next `samples` engine samples.
    void Run(std::uint64_t samples, std::vector<pc::SpeakerEdge>& out);
    // Plays the next `samples` into consumer, one Consume per block (does not
    // Finish). The consumer sees `now` at each block's end.
    void Play(std::uint64_t samples, pc::EdgeConsumer& consumer, std::uint64_t blockSamples = 1500);

    std::uint64_t slot() const { return slot_; }
    void SetIncrements(Voices increments) { increments_ = increments; }

private:
    EngineShape shape_;
    Voices increments_;
    Voices phases_;
    std::uint64_t slot_ = 0;
    std::uint8_t level_ = 0;
    std::vector<pc::SpeakerEdge> block_;
};

// Engine samples after which the voices' phases all repeat.
std::uint64_t PeriodSamples(Voices increments);

}  // namespace support

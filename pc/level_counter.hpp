#pragma once
// Reads the speaker edges of the engines back as sample levels. A sample of
// level k > 0 is a rising edge at its first write and a falling edge k writes
// later (every sample ends low); a sample of level 0 has no edge at all, so
// level-0 counts come from the number of samples the caller knows passed.
#include <cstdint>
#include <vector>

#include "pc/speaker_edge.hpp"

namespace pc {

class LevelCounter final : public EdgeConsumer {
public:
    explicit LevelCounter(unsigned writesPerSample);

    void Consume(std::span<const SpeakerEdge> edges, std::uint64_t now) override;
    void Finish(std::uint64_t now) override;

    // Samples at each level 0..n-1 since the last call, given how many
    // samples that span held; the counts then start again from zero.
    std::vector<std::uint64_t> TakeLevels(std::uint64_t samples);

    // Pulses that fit no sample pattern (longer than a sample, or a fall
    // without a rise): 0 for any stream the engines write.
    std::uint64_t malformed() const { return malformed_; }
    bool finished() const { return finished_; }
    std::uint64_t now() const { return now_; }

private:
    unsigned n_;
    std::vector<std::uint64_t> levels_;
    std::uint64_t riseSlot_ = 0;
    bool high_ = false;
    std::uint64_t malformed_ = 0;
    std::uint64_t now_ = 0;
    bool finished_ = false;
};

}  // namespace pc

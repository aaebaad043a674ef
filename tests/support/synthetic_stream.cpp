/*
 * Advances three phase accumulators per engine sample, counts the voices that are high and writes
 * that count as speaker edges on a running slot clock. Phases, level and clock carry over between
 * calls, so cutting a play into blocks does not change its edges. Play hands each block over with
 * the clock already at the block's end.
 */
#include "tests/support/synthetic_stream.hpp"

#include <numeric>

namespace support {

SyntheticEngine::SyntheticEngine(EngineShape shape, Voices increments, Voices phases)
    : shape_(shape), increments_(increments), phases_(phases) {}

void SyntheticEngine::Run(std::uint64_t samples, std::vector<pc::SpeakerEdge>& out) {
    const auto n = static_cast<std::uint64_t>(shape_.slotsPerSample);
    for (std::uint64_t i = 0; i < samples; ++i) {
        int high = 0;
        for (std::size_t v = 0; v < 3; ++v) {
            // The phase steps before it is read, and the cast wraps it at 65536.
            phases_[v] = static_cast<std::uint16_t>(phases_[v] + increments_[v]);
            const bool top = (phases_[v] & 0x8000) != 0;
            high += top != shape_.highWhenTopBitClear ? 1 : 0;
        }
        const auto on = static_cast<std::uint64_t>(shape_.onSlots[static_cast<std::size_t>(high)]);
        // No on-slots means no edges at all. With PulseShape and two voices high at slot 40, the
        // speaker rises at 40 and falls at 42, before the next sample at 44.
        if (on > 0) {
            if (level_ == 0) out.push_back({slot_, 1});
            out.push_back({slot_ + on, 0});
            level_ = 0;
        }
        slot_ += n;
    }
}

void SyntheticEngine::Play(std::uint64_t samples, pc::EdgeConsumer& consumer, std::uint64_t blockSamples) {
    while (samples > 0) {
        const std::uint64_t n = std::min(samples, blockSamples);
        block_.clear();
        Run(n, block_);
        consumer.Consume(block_, slot_);
        samples -= n;
    }
}

std::uint64_t PeriodSamples(Voices increments) {
    std::uint64_t period = 1;
    for (std::uint16_t inc : increments) {
        if (inc == 0) continue;
        // The phase returns after 65536 / gcd samples: an increment of 40 has gcd 8 and repeats
        // after 8192. A zero increment never moves, so it is skipped.
        const std::uint64_t p = 65536 / std::gcd<std::uint64_t>(inc, 65536);
        period = std::lcm(period, p);
    }
    return period;
}

}  // namespace support

/*
 * Tallies pulses by width as their falling edges arrive, keeping the last rise in members so that
 * a pulse may span two blocks.
 */
#include "pc/level_counter.hpp"

#include <numeric>

namespace pc {

LevelCounter::LevelCounter(unsigned writesPerSample) : n_(writesPerSample), levels_(writesPerSample, 0) {}

void LevelCounter::Consume(std::span<const SpeakerEdge> edges, std::uint64_t now) {
    for (const SpeakerEdge& e : edges) {
        if (e.level != 0) {
            riseSlot_ = e.slot;
            high_ = true;
            continue;
        }
        // With n_ = 4, a rise at slot 8 and a fall at 11 count as level 3; a fall at 12 is
        // malformed.
        const std::uint64_t width = e.slot - riseSlot_;
        if (!high_ || width >= n_) ++malformed_;
        else ++levels_[static_cast<std::size_t>(width)];
        high_ = false;
    }
    now_ = now;
}

void LevelCounter::Finish(std::uint64_t now) {
    now_ = now;
    finished_ = true;
}

std::vector<std::uint64_t> LevelCounter::TakeLevels(std::uint64_t samples) {
    std::vector<std::uint64_t> out = levels_;
    const std::uint64_t pulses = std::accumulate(out.begin() + 1, out.end(), std::uint64_t{0});
    // 10 samples with 3 pulses leave 7 at level 0; fewer samples than pulses give 0, not an
    // unsigned wrap.
    out[0] = samples >= pulses ? samples - pulses : 0;
    std::fill(levels_.begin(), levels_.end(), 0);
    return out;
}

}  // namespace pc

#include "player/start_cut.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace player {

StartPlan PlanStart(double startSeconds, double slotsPerSecond, int sampleRate) {
    StartPlan plan;
    const auto start = static_cast<std::uint64_t>(std::llround(std::max(startSeconds, 0.0) * sampleRate));
    const auto warm = static_cast<std::uint64_t>(std::llround(WarmUpSeconds * sampleRate));
    if (start <= warm) {  // rendered from the beginning
        plan.skipSamples = start;
        return plan;
    }
    std::uint64_t first = start - warm;
    const double rounded = std::round(slotsPerSecond);
    if (rounded == slotsPerSecond && rounded < 1e15) {
        // Sample k falls on a slot when k is a multiple of rate / gcd(slots, rate).
        const auto slots = static_cast<std::uint64_t>(rounded);
        const auto rate = static_cast<std::uint64_t>(sampleRate);
        const std::uint64_t g = std::gcd(slots, rate);
        const std::uint64_t period = rate / g;
        first -= first % period;
        plan.warmSlot = first / period * (slots / g);
    } else {
        // No sample falls on a slot exactly: the latest one, within ten
        // seconds before, that comes within a ten-thousandth of a slot of
        // one (the output then differs from the whole render's by about a
        // millionth); failing that, the render runs from the beginning.
        const long double slotsPerSample = static_cast<long double>(slotsPerSecond) / sampleRate;
        const std::uint64_t window = 10 * static_cast<std::uint64_t>(sampleRate);
        const std::uint64_t lowest = first > window ? first - window : 0;
        std::uint64_t best = 0;
        for (std::uint64_t k = first + 1; k-- > lowest;) {
            const long double slot = static_cast<long double>(k) * slotsPerSample;
            if (std::fabs(slot - std::round(slot)) < 1e-4L) {
                best = k;
                break;
            }
        }
        first = best;
        plan.warmSlot = static_cast<std::uint64_t>(std::llround(static_cast<long double>(first) * slotsPerSample));
    }
    plan.skipSamples = start - first;
    return plan;
}

pc::EdgeConsumer& StartCut::Next() {
    if (!next_) next_ = make_(level_);
    return *next_;
}

void StartCut::Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) {
    if (now < warm_) {
        if (!edges.empty()) level_ = edges.back().level;
        return;
    }
    const auto from = std::partition_point(edges.begin(), edges.end(),
                                           [&](const pc::SpeakerEdge& e) { return e.slot < warm_; });
    if (from != edges.begin()) level_ = (from - 1)->level;
    pc::EdgeConsumer& next = Next();
    shifted_.clear();
    for (auto e = from; e != edges.end(); ++e) shifted_.push_back({e->slot - warm_, e->level});
    next.Consume(shifted_, now - warm_);
}

void StartCut::Finish(std::uint64_t now) {
    if (now < warm_) return;  // the play ended before the start: nothing to render
    Next().Finish(now - warm_);
}

}  // namespace player

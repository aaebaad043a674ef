#include "imports/midi/pickup.hpp"

#include <algorithm>
#include <map>
#include <optional>

namespace imports::midi {
namespace {

// The place in the bar of a time on the step grid, or none between steps.
std::optional<std::size_t> StepInBar(const Fraction& at, Fraction step, Fraction bar) {
    if ((at / step).den != 1) return std::nullopt;
    const Fraction inBar = at - bar * Fraction((at / bar).Floor());
    return static_cast<std::size_t>((inBar / step).Floor());
}

// The accented step, where each part that accents its notes by the bar
// (one step clearly louder than every other it plays on, as most of its
// notes there are) accents the same: the bar's first. 0 where the first
// counted from 0 is; none where no part does (a file played at one
// loudness, or a player's loudness that follows the tune, not the bar) or
// parts differ. Medians, so that a swell now and then is not an accent.
std::optional<std::size_t> Accented(const std::vector<Strike>& strikes, std::size_t steps, Fraction step, Fraction bar) {
    constexpr int Margin = 8;           // of 127: abc2midi's accents are 10 and more apart
    constexpr std::size_t Bars = 4;     // notes on the accent at least
    constexpr std::size_t Places = 3;   // steps a part plays on at least, to tell an accent
    std::map<std::uint32_t, std::vector<std::vector<int>>> parts;  // velocities by part and step
    for (const Strike& s : strikes)
        if (const auto at = StepInBar(s.at, step, bar)) {
            auto& part = parts[s.part];
            part.resize(steps);
            part[*at].push_back(s.velocity);
        }
    std::optional<std::size_t> agreed;
    for (auto& [id, velocities] : parts) {
        std::vector<int> median(steps, 0);
        std::optional<std::size_t> best;
        std::size_t places = 0, most = 0;
        for (std::size_t s = 0; s < steps; ++s) {
            std::vector<int>& v = velocities[s];
            if (v.empty()) continue;
            std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
            median[s] = v[v.size() / 2];
            ++places;
            most = std::max(most, v.size());
            if (!best || median[s] > median[*best]) best = s;
        }
        // A bar's first beat is among the places the part plays most: a
        // few loud notes elsewhere are a fill, not the bar.
        if (places < Places || velocities[*best].size() < Bars || 2 * velocities[*best].size() < most) continue;
        bool clear = true;
        for (std::size_t s = 0; s < steps; ++s)
            if (s != *best && !velocities[s].empty() && median[*best] < median[s] + Margin) clear = false;
        if (!clear) continue;
        if (agreed && *agreed != *best) return std::nullopt;
        agreed = best;
    }
    return agreed;
}

// How long the notes that start on each step last, all bars together.
std::vector<Fraction> Weights(const std::vector<Onset>& onsets, std::size_t steps, Fraction step, Fraction bar) {
    std::vector<Fraction> weight(steps, Fraction(0));
    for (const Onset& o : onsets)
        if (const auto s = StepInBar(o.at, step, bar)) weight[*s] = weight[*s] + o.length;
    return weight;
}

// The index of the clearly heaviest: twice the first and more than any
// other, or 0.
std::size_t Heaviest(const std::vector<Fraction>& weight) {
    const auto best = std::max_element(weight.begin(), weight.end());
    const std::size_t k = static_cast<std::size_t>(best - weight.begin());
    if (k == 0 || *best < weight[0] * Fraction(2) || *best == Fraction(0)) return 0;
    for (std::size_t j = 1; j < weight.size(); ++j)
        if (j != k && !(weight[j] < *best)) return 0;
    return k;
}

}  // namespace

Fraction FindPickup(const std::vector<Onset>& onsets, const std::vector<Strike>& strikes, int beats, Fraction beat) {
    if (beats < 2 || onsets.empty() || onsets.front().at != Fraction(0) || beat <= Fraction(0)) return Fraction(0);
    const Fraction bar = beat * Fraction(beats);
    // Compound meters: beats of three of the time signature's, which are
    // the steps an upbeat takes (a jig's one eighth).
    const bool compound = beats % 3 == 0 && beats >= 6 && beat <= Fraction(1, 2);
    const Fraction step = compound ? beat : beat / Fraction(2);
    const std::size_t steps = static_cast<std::size_t>((bar / step).Floor());
    if (const auto accent = Accented(strikes, steps, step, bar)) return step * Fraction(static_cast<std::int64_t>(*accent));

    // Long notes, on the beats. Not the middle of a bar of an even count of
    // beats (four or more, or 6/8's two): long notes on the third beat of
    // 4/4 are common enough (C E G-, G B D-), and a pickup of half a bar
    // cannot be told from them.
    const Fraction counted = compound ? beat * Fraction(3) : beat;
    const std::size_t count = static_cast<std::size_t>(compound ? beats / 3 : beats);
    std::vector<Fraction> weight = Weights(onsets, count, counted, bar);
    if (compound) {
        // Where the dotted quarters fall first: a jig's notes an eighth or
        // two after the beats counted from 0.
        std::vector<Fraction> phase(3, Fraction(0));
        const std::vector<Fraction> eighths = Weights(onsets, steps, step, bar);
        for (std::size_t s = 0; s < steps; ++s) phase[s % 3] = phase[s % 3] + eighths[s];
        if (const std::size_t off = Heaviest(phase); off != 0) return step * Fraction(static_cast<std::int64_t>(off));
    }
    const std::size_t k = Heaviest(weight);
    if (k == 0 || ((count >= 4 || compound) && count % 2 == 0 && 2 * k == count)) return Fraction(0);
    return counted * Fraction(static_cast<std::int64_t>(k));
}

}  // namespace imports::midi

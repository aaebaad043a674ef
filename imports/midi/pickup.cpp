#include "imports/midi/pickup.hpp"

#include <algorithm>

namespace imports::midi {

Fraction FindPickup(const std::vector<Onset>& onsets, int beats, Fraction beat) {
    if (beats < 2 || onsets.empty() || onsets.front().at != Fraction(0) || beat <= Fraction(0)) return Fraction(0);
    const Fraction bar = beat * Fraction(beats);
    // How long the notes that start on each beat of the bar last, all bars
    // together.
    std::vector<Fraction> weight(static_cast<std::size_t>(beats), Fraction(0));
    for (const Onset& o : onsets) {
        const Fraction beatsIn = o.at / beat;
        if (beatsIn.den != 1) continue;  // between the beats
        const Fraction inBar = o.at - bar * Fraction((o.at / bar).Floor());
        weight[static_cast<std::size_t>((inBar / beat).Floor())] =
            weight[static_cast<std::size_t>((inBar / beat).Floor())] + o.length;
    }
    const auto best = std::max_element(weight.begin(), weight.end());
    const std::size_t k = static_cast<std::size_t>(best - weight.begin());
    // Clearly the heaviest: twice what falls on the bar lines counted from
    // 0, and more than on any other beat. Not the middle of a bar of four
    // beats or more: long notes on the third beat of 4/4 are common enough
    // (C E G-, G B D-), and a pickup of half a bar cannot be told from them.
    if (k == 0 || *best < weight[0] * Fraction(2) || *best == Fraction(0)) return Fraction(0);
    if (beats >= 4 && beats % 2 == 0 && 2 * k == static_cast<std::size_t>(beats)) return Fraction(0);
    for (std::size_t j = 1; j < weight.size(); ++j)
        if (j != k && !(weight[j] < *best)) return Fraction(0);
    return beat * Fraction(static_cast<std::int64_t>(k));
}

}  // namespace imports::midi

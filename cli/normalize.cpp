/*
 * Works out the one gain that brings a measured render to the target loudness, and words the
 * outcome for the user. NormalizeNote relies on the gain having come from the same measurement.
 */
#include "cli/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

std::string Figure(double x, bool sign = false) {
    char buf[32];
    std::snprintf(buf, sizeof buf, sign ? "%+.1f" : "%.1f", x);
    return buf;
}

}  // namespace

std::optional<NormalGain> NormalizeGain(const audio::LoudnessMeter& measured, double targetLufs, double ceilingDb) {
    const double lufs = measured.integratedLufs();
    // Without a finite loudness there is no distance to the target, so the caller gets no gain at
    // all.
    if (!std::isfinite(lufs)) return std::nullopt;
    NormalGain g{targetLufs - lufs, false};
    const double peak = measured.truePeakDb();
    // At -23.9 LUFS with a target of -16 the gain is 7.9 dB. A peak of -5 would reach 2.9, over a
    // ceiling of -1, so the gain becomes 3.99.
    if (std::isfinite(peak) && peak + g.gainDb > ceilingDb) {
        // A hundredth of a dB below, so that rounding in the samples cannot
        // take the peak over.
        g.gainDb = ceilingDb - peak - 0.01;
        g.held = true;
    }
    return g;
}

std::string NormalizeNote(const std::string& tune, const audio::LoudnessMeter& measured, const NormalGain& gain,
                          double targetLufs) {
    std::string text = tune + ": " + Figure(measured.integratedLufs()) + " LUFS, true peak " +
                       Figure(measured.truePeakDb()) + " dBTP; " + Figure(gain.gainDb, true) + " dB";
    // A held gain misses the target, so the loudness actually reached is shown: -23.9 + 3.99
    // prints as -19.9.
    if (gain.held)
        return text + " to " + Figure(measured.integratedLufs() + gain.gainDb) + " LUFS, held by the " +
               Figure(TruePeakCeiling) + " dBTP ceiling";
    return text + " to " + Figure(targetLufs) + " LUFS";
}

}  // namespace cli

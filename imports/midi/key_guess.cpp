#include "imports/midi/key_guess.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace imports::midi {
namespace {

// How well each pitch class fits a key, from its tonic up (Krumhansl and
// Kessler's probe-tone ratings).
constexpr std::array<double, 12> MajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> MinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// Each major key by its tonic (semitones above C) as it is usually
// written: its signature's sharps (negative: flats), its name and its
// relative minor's. Of F# and Gb major, the sharps.
struct KeyRow {
    int sharps;
    const char* major;
    const char* minor;  // the minor key of the same signature
};
constexpr std::array<KeyRow, 12> ByMajorTonic = {{{0, "C", "A"},
                                                  {-5, "D flat", "B flat"},
                                                  {2, "D", "B"},
                                                  {-3, "E flat", "C"},
                                                  {4, "E", "C sharp"},
                                                  {-1, "F", "D"},
                                                  {6, "F sharp", "D sharp"},
                                                  {1, "G", "E"},
                                                  {-4, "A flat", "F"},
                                                  {3, "A", "F sharp"},
                                                  {-2, "B flat", "G"},
                                                  {5, "B", "G sharp"}}};

// Pearson's correlation of `weights` with `profile` turned to `tonic`.
double Fit(const std::array<double, 12>& weights, const std::array<double, 12>& profile, int tonic) {
    double meanW = 0, meanP = 0;
    for (std::size_t i = 0; i < 12; ++i) meanW += weights[i] / 12, meanP += profile[i] / 12;
    double cross = 0, varW = 0, varP = 0;
    for (std::size_t i = 0; i < 12; ++i) {
        const double w = weights[i] - meanW;
        const double p = profile[(i + 12 - static_cast<std::size_t>(tonic)) % 12] - meanP;
        cross += w * p, varW += w * w, varP += p * p;
    }
    return varW > 0 ? cross / std::sqrt(varW * varP) : 0;
}

}  // namespace

GuessedKey GuessKey(const Voices& voices) {
    std::array<double, 12> weights{};
    for (const auto& voice : voices.notes)
        for (const Note& n : voice) weights[static_cast<std::size_t>(((n.pitch - 1) % 12 + 12) % 12)] += static_cast<double>(n.end - n.start);
    // Ties go to the first: C major before the others, a major key before
    // its relative minor (they spell alike but for the leading tone).
    int tonic = 0;
    bool minor = false;
    double best = -std::numeric_limits<double>::infinity();
    for (int mode = 0; mode < 2; ++mode)
        for (int t = 0; t < 12; ++t) {
            const double fit = Fit(weights, mode == 0 ? MajorProfile : MinorProfile, t);
            if (fit > best) best = fit, tonic = t, minor = mode == 1;
        }
    const KeyRow& row = ByMajorTonic[static_cast<std::size_t>(minor ? (tonic + 3) % 12 : tonic)];
    const std::string name = std::string(minor ? row.minor : row.major) + (minor ? " minor" : " major");
    return {{std::numeric_limits<std::int64_t>::min(), row.sharps, minor}, name};
}

}  // namespace imports::midi

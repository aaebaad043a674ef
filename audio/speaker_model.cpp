/*
 * Looks speaker models up in the SpeakerModels table, by name or by value, and derives the two
 * filters' coefficients from the output rate.
 */
#include "audio/speaker_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

std::optional<SpeakerModel> SpeakerModelFromName(std::string_view name) {
    for (const SpeakerModelInfo& m : SpeakerModels)
        if (m.name == name) return m.model;
    return std::nullopt;
}

std::string_view SpeakerModelName(SpeakerModel model) {
    for (const SpeakerModelInfo& m : SpeakerModels)
        if (m.model == model) return m.name;
    return {};
}

namespace {
constexpr double HighPassHz = 100.0;
constexpr double LowPassHz = 5000.0;
}  // namespace

PcSpeakerFilter::Coefficients PcSpeakerFilter::Coefficients::For(double sampleRate) {
    const double pi = std::numbers::pi;
    const double kHigh = std::tan(pi * HighPassHz / sampleRate);
    // The tangent grows without bound towards half the rate, so the corner is held below that: at
    // 8000 Hz the minimum picks 3600 instead of 5000.
    const double kLow = std::tan(pi * std::min(LowPassHz, 0.45 * sampleRate) / sampleRate);
    return {
        .highPole = (1.0 - kHigh) / (1.0 + kHigh),
        .highGain = 1.0 / (1.0 + kHigh),  // (1 + pole) / 2
        .lowPole = (1.0 - kLow) / (1.0 + kLow),
        .lowGain = kLow / (1.0 + kLow),  // (1 - pole) / 2
    };
}

}  // namespace audio

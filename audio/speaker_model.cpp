#include "audio/speaker_model.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

std::optional<SpeakerModel> SpeakerModelFromName(std::string_view name) {
    if (name == "flat") return SpeakerModel::flat;
    if (name == "pc") return SpeakerModel::pc;
    return std::nullopt;
}

std::string_view SpeakerModelName(SpeakerModel model) {
    return model == SpeakerModel::flat ? "flat" : "pc";
}

namespace {
constexpr double highPassHz = 100.0;
constexpr double lowPassHz = 5000.0;
}  // namespace

PcSpeakerFilter::PcSpeakerFilter(double sampleRate) {
    const double pi = std::numbers::pi;
    const double kHigh = std::tan(pi * highPassHz / sampleRate);
    highPole_ = (1.0 - kHigh) / (1.0 + kHigh);
    highGain_ = 1.0 / (1.0 + kHigh);  // (1 + pole) / 2
    const double kLow = std::tan(pi * std::min(lowPassHz, 0.45 * sampleRate) / sampleRate);
    lowPole_ = (1.0 - kLow) / (1.0 + kLow);
    lowGain_ = kLow / (1.0 + kLow);  // (1 - pole) / 2
}

}  // namespace audio

#pragma once
// OutputShaper's work for the level-change renderer, faster on long blocks:
// the same speaker models, the same fade-in, the same coefficients as
// PcSpeakerFilter. The pc model's two first-order filters are a chain in
// which every sample waits on the one before; here a long block is cut into
// eight stretches that run side by side from rest, and each stretch is then
// corrected by the filter's free response to the true state at its start
// (a sum of two decaying exponentials), which is exact but for rounding.
// The end's fade stays OutputShaper::FadeOut.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/speaker_model.hpp"

namespace audio {

class LevelShaper {
public:
    // As OutputShaper, for a stream that starts at rest (level 0).
    LevelShaper(SpeakerModel model, double sampleRate, int fadeSamples);

    // Shapes samples firstSample .. firstSample + n - 1, in order, in place.
    void Process(float* data, std::size_t n, std::uint64_t firstSample);

private:
    static constexpr std::size_t Lanes = 8;
    static constexpr std::size_t MaxStretch = 4096;
    void Sequential(float* data, std::size_t n);
    void Parallel(float* data, std::size_t stretch);

    SpeakerModel model_;
    std::uint64_t fadeInEnd_ = 0;
    PcSpeakerFilter::Coefficients c_;
    double lastIn_ = 0, high_ = 0, low_ = 0;  // the filter's state
    std::vector<double> highPowers_, lowPowers_;  // pole^(n + 1)
    std::vector<double> work_;
};

}  // namespace audio

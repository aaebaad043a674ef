/*
 * Scales a run's opening samples by a raised-cosine gain, then forwards later blocks uncopied.
 */
#include "player/run_sink.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace player {

// Without a rise, at_ starts at length_, so no sample is scaled.
RunSink::RunSink(audio::AudioSink& inner, bool rise, bool last)
    : AudioSink(inner.sampleRate()), inner_(inner), last_(last), length_(std::max(1, inner.sampleRate() / 200)),
      at_(rise ? 0 : length_) {}

void RunSink::WriteSamples(std::span<const float> samples) {
    if (at_ >= length_) return inner_.Write(samples);
    block_.assign(samples.begin(), samples.end());
    // at_ persists across writes; at 48000 Hz, sample 120 of 240 gets gain 0.5.
    for (std::size_t i = 0; i < block_.size() && at_ < length_; ++i, ++at_)
        block_[i] = static_cast<float>(block_[i] * (0.5 - 0.5 * std::cos(std::numbers::pi * at_ / length_)));
    inner_.Write(block_);
}

}  // namespace player

/*
 * Scales each block into its own buffer and writes that to the inner sink. The position at_ runs
 * on across blocks, so the fade does not depend on how the stream is split.
 */
#include "player/level_sink.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace player {

double GainFactor(double db) { return std::pow(10.0, db / 20); }

LevelSink::LevelSink(audio::AudioSink& inner, LevelOptions options)
    : AudioSink(inner.sampleRate()), inner_(inner), options_(options), gain_(GainFactor(options.gainDb)) {
    // A fade longer than the stream would make fadeStart wrap below zero.
    options_.fadeSamples = std::min(options_.fadeSamples, options_.totalSamples);
}

void LevelSink::WriteSamples(std::span<const float> samples) {
    block_.resize(samples.size());
    const std::uint64_t fadeStart = options_.totalSamples - options_.fadeSamples;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint64_t n = at_ + i;
        double g = gain_;
        // With totalSamples 100 and fadeSamples 4, sample 97 has left = 2/4 and half the gain;
        // sample 99 and any later one get 0, without the unsigned subtraction wrapping.
        if (options_.fadeSamples > 0 && n >= fadeStart) {
            // From 1 where the fade starts to 0 at the stream's last sample.
            const double left = n + 1 >= options_.totalSamples
                                    ? 0.0
                                    : double(options_.totalSamples - 1 - n) / double(options_.fadeSamples);
            g *= 0.5 - 0.5 * std::cos(std::numbers::pi * left);
        }
        block_[i] = static_cast<float>(samples[i] * g);
    }
    at_ += samples.size();
    inner_.Write(block_);
}

}  // namespace player

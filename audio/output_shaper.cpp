/*
 * Scales the speaker level to output amplitude, filters it for the pc model and fades both ends of
 * the stream. Positions count from the start of the stream, so a fade may span several blocks,
 * each call working out its own overlap. FadeOut comes after Process on the same samples and
 * changes no state.
 */
#include "audio/output_shaper.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace audio {

int ReleaseSamples(int sampleRate) {
    constexpr double ReleaseSeconds = 0.010;
    return static_cast<int>(std::lround(ReleaseSeconds * sampleRate));
}

// Half-cosine fades: smooth at both ends, so they add no click themselves.
void FadeIn(float* data, std::size_t n, std::uint64_t firstSample, std::uint64_t fadeInSamples) {
    const double fade = static_cast<double>(fadeInSamples);
    const std::uint64_t last = firstSample + n;
    for (std::uint64_t j = firstSample; j < std::min(last, fadeInSamples); ++j) {
        const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(j) / fade);
        data[j - firstSample] = static_cast<float>(data[j - firstSample] * g);
    }
}

OutputShaper::OutputShaper(SpeakerModel model, double sampleRate, int restLevel, int fadeSamples)
    : model_(model), rest_(restLevel ? 1.0f : 0.0f), fade_(fadeSamples), filter_(sampleRate) {
    // Otherwise fadeInEnd_ stays 0 and FadeIn leaves every sample alone.
    if (restLevel || model == SpeakerModel::Pc) fadeInEnd_ = static_cast<std::uint64_t>(fadeSamples);
}

void OutputShaper::Process(float* data, std::size_t n, std::uint64_t firstSample) {
    switch (model_) {
        case SpeakerModel::Flat:
            for (std::size_t i = 0; i < n; ++i) data[i] *= FlatAmplitude;
            break;
        case SpeakerModel::Pc:
            // With rest_ subtracted, a stream that begins at its rest level enters the filter as
            // 0, not as a step.
            for (std::size_t i = 0; i < n; ++i)
                data[i] = static_cast<float>(filter_.Process(FlatAmplitude * (data[i] - rest_)));
            break;
    }
    FadeIn(data, n, firstSample, fadeInEnd_);
}

void OutputShaper::FadeOut(float* data, std::size_t n, std::uint64_t firstSample, std::uint64_t endSample) const {
    // Gain 1 - (1 - cos(pi x)) / 2 at x = (j - (endSample - fade) + 1) / fade,
    // which reaches 0 at the last sample sent, endSample - 1.
    const auto fade = static_cast<std::uint64_t>(fade_);
    // When the stream is shorter than the fade, this avoids unsigned wraparound and the fade
    // begins partway: with fade 480 and endSample 100, sample 0 has x = 381/480.
    const std::uint64_t from = std::max(firstSample, endSample > fade ? endSample - fade : 0);
    const std::uint64_t to = std::min<std::uint64_t>(firstSample + n, endSample);
    for (std::uint64_t j = from; j < to; ++j) {
        // Adding before subtracting keeps the unsigned sum from going below zero.
        const double x = static_cast<double>(j + fade + 1 - endSample) / fade_;
        const double g = x >= 1.0 ? 0.0 : 0.5 + 0.5 * std::cos(std::numbers::pi * x);
        data[j - firstSample] = static_cast<float>(data[j - firstSample] * g);
    }
}

}  // namespace audio

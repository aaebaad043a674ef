#include "audio/audio_sink.hpp"

#include <string>

namespace audio {

AudioSink::AudioSink(int sampleRate) : sampleRate_(sampleRate) {
    if (sampleRate < 1000 || sampleRate > 768000) {
        throw std::invalid_argument("sample rate " + std::to_string(sampleRate) + " Hz is out of range (1000-768000)");
    }
}

std::int16_t ToInt16(float x) {
    const float scaled = x * 32767.0f;
    if (!(scaled > -32767.0f)) return -32767;  // NaN as well
    if (scaled >= 32767.0f) return 32767;
    // Nearest, halves away from zero; plain arithmetic, no library call.
    return static_cast<std::int16_t>(scaled + (scaled < 0 ? -0.5f : 0.5f));
}

void AudioSink::Write(std::span<const float> samples) {
    ThrowIfStopped();
    if (!samples.empty()) WriteSamples(samples);
}

}  // namespace audio

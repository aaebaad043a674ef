#pragma once
// Sinks that keep or drop the samples: for measurements, tests and timing.
#include <vector>

#include "audio/audio_sink.hpp"

namespace audio {

class NullSink final : public AudioSink {
public:
    using AudioSink::AudioSink;
    std::uint64_t samplesWritten() const { return written_; }
    void Finish() override { ThrowIfStopped(); }
    void Abort() noexcept override {}

private:
    void WriteSamples(std::span<const float> samples) override { written_ += samples.size(); }
    std::uint64_t written_ = 0;
};

class MemorySink final : public AudioSink {
public:
    using AudioSink::AudioSink;
    const std::vector<float>& samples() const { return samples_; }
    void Reserve(std::size_t samples) { samples_.reserve(samples); }
    bool finished() const { return finished_; }
    void Finish() override {
        ThrowIfStopped();
        finished_ = true;
    }
    void Abort() noexcept override { samples_.clear(); }

private:
    void WriteSamples(std::span<const float> samples) override {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
    }
    std::vector<float> samples_;
    bool finished_ = false;
};

}  // namespace audio

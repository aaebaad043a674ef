#pragma once
// Sinks that keep, drop or count the samples: for measurements, tests,
// timing and progress.
#include <atomic>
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

// Passes samples on to another sink and counts them; the count may be read
// from another thread (a progress display).
class CountingSink final : public AudioSink {
public:
    explicit CountingSink(AudioSink& inner) : AudioSink(inner.sampleRate()), inner_(inner) {}
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    void Finish() override { inner_.Finish(); }
    void Abort() noexcept override { inner_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override {
        inner_.Write(samples);
        count_.fetch_add(samples.size(), std::memory_order_relaxed);
    }
    AudioSink& inner_;
    std::atomic<std::uint64_t> count_{0};
};

}  // namespace audio

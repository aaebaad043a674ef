#pragma once
// Where rendered audio goes: mono float samples, nominally in [-1, 1].
#include <atomic>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace audio {

// How samples are stored in a file or stream.
enum class SampleEncoding {
    Int16,    // 16-bit signed integers, full scale 32767, clipped to [-1, 1]
    Float32,  // the float samples as they are
};

// The integer sample for x: x * 32767 rounded to the nearest (halves away
// from zero), clipped to [-32767, 32767]; NaN gives -32767. Written as
// selects, not branches, so that a loop of it vectorises.
constexpr std::int16_t ToInt16(float x) {
    const float scaled = x * 32767.0f;
    float rounded = scaled + (scaled < 0 ? -0.5f : 0.5f);
    rounded = scaled >= 32767.0f ? 32767.0f : rounded;
    rounded = scaled > -32767.0f ? rounded : -32767.0f;  // NaN as well
    return static_cast<std::int16_t>(rounded);
}

// ToInt16 of each sample, bit for bit, a vector at a time: out holds at
// least in.size() samples.
void ToInt16(std::span<const float> in, std::int16_t* out);
// The same as little-endian bytes, two a sample.
void ToInt16LittleEndian(std::span<const float> in, unsigned char* out);

// Thrown by Write and Finish once a stop was requested (Ctrl-C): unwinds the
// producer, after which the owner calls Abort.
class PlaybackStopped : public std::runtime_error {
public:
    PlaybackStopped() : std::runtime_error("playback stopped") {}
};

class AudioSink {
public:
    explicit AudioSink(int sampleRate);  // throws std::invalid_argument outside 1000..768000
    virtual ~AudioSink() = default;
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    int sampleRate() const { return sampleRate_; }

    // Takes the next samples. May block (a device paces its producer). Throws
    // PlaybackStopped after RequestStop, std::runtime_error on an output error.
    void Write(std::span<const float> samples);
    // All samples written are delivered: played to the end, or the file is
    // complete under its name. Throws like Write.
    virtual void Finish() = 0;
    // Drops whatever is not yet delivered and leaves nothing half-done behind
    // (no partial file). Safe to call more than once, and after a failure.
    virtual void Abort() noexcept = 0;

    // Async-signal-safe: may be called from a signal handler or another
    // thread. A blocked Write or Finish returns within a few milliseconds.
    void RequestStop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stopRequested() const noexcept { return stop_.load(std::memory_order_relaxed); }

protected:
    virtual void WriteSamples(std::span<const float> samples) = 0;
    void ThrowIfStopped() const {
        if (stopRequested()) throw PlaybackStopped();
    }

private:
    int sampleRate_;
    std::atomic<bool> stop_{false};
    static_assert(std::atomic<bool>::is_always_lock_free);
};

}  // namespace audio

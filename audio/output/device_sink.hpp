#pragma once
// The default sound device, through SDL2's audio queue. Write blocks while
// the queue holds more than DeviceOptions::queueSeconds of audio, so the
// producer runs at the pace of the device; the short queue keeps a stop and
// the position display within about that much of what is heard.
#include <atomic>
#include <cstdint>
#include <string>

#include "audio/audio_sink.hpp"

namespace audio::output {

// No sound device could be opened, or it failed while playing.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceOptions {
    double queueSeconds = 0.1;  // audio queued ahead of the device
    int bufferSamples = 1024;   // the device's own buffer (21 ms at 48 kHz)
    std::string applicationName = "speaker";  // as the sound server lists it
};

class DeviceSink final : public AudioSink {
public:
    // Opens the default device for mono float samples at sampleRate (SDL
    // converts if the device runs otherwise). Throws DeviceError with a
    // one-line reason when there is none. SDL's own signal handlers stay off,
    // so Ctrl-C reaches the program.
    explicit DeviceSink(int sampleRate, DeviceOptions options = {});
    ~DeviceSink() override;

    // Waits until everything written has been played, then closes the device.
    void Finish() override;
    // Silences the device at once and drops the queue.
    void Abort() noexcept override;

    // Samples played so far (to within the device's buffer, 21 ms): for a
    // progress display; after Finish all of them, after Abort those heard.
    // Safe to call from any thread.
    std::uint64_t playedSamples() const;
    // The audio driver in use ("pulseaudio", "pipewire", "alsa", ...).
    const std::string& driverName() const { return driver_; }

private:
    void WriteSamples(std::span<const float> samples) override;
    void WaitWhile(std::uint64_t queuedAbove);
    void Start();
    void Close(std::uint64_t played) noexcept;

    DeviceOptions options_;
    std::atomic<std::uint32_t> device_{0};
    std::string driver_;
    std::uint64_t queueLimit_;    // samples
    std::uint64_t deviceBuffer_;  // samples, as opened
    std::atomic<std::uint64_t> queued_{0};  // samples handed to SDL
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> finalPosition_{0};  // once closed
    std::atomic<bool> started_{false};
};

}  // namespace audio::output

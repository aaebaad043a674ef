#pragma once
// A sound device (the default, or one named), through SDL2. Samples wait in a ring of
// DeviceOptions::queueSeconds that SDL's audio thread empties into the
// device; Write blocks while the ring is full, so the producer runs at the
// pace of the device, and sleeps until the device has taken half the ring
// (no polling). The short ring keeps a stop and the position display within
// about that much of what is heard.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_sink.hpp"

namespace audio::output {

// No sound device could be opened, or it failed while playing.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceOptions {
    double queueSeconds = 0.1;  // audio queued ahead of the device
    int bufferSamples = 2048;   // the device's own buffer (43 ms at 48 kHz)
    std::string applicationName = "speaker";  // as the sound server lists it
    std::string streamName{};  // what the server calls the stream: the tune; empty: applicationName
    std::string device{};      // a name from PlaybackDevices; empty: the default device
    // Asked while a write or Finish waits on a device that has stopped
    // calling back: once it says true (a stop is on its way: the sound is
    // fading out), a device that has taken nothing for 150 ms is stopped at
    // once (RequestStop), so a sound server that hangs does not hold the end.
    std::function<bool()> stopSoon{};
};

// A device named in DeviceOptions::device that the driver does not list.
class UnknownDeviceError : public DeviceError {
public:
    using DeviceError::DeviceError;
};

struct PlaybackDeviceList {
    std::string driver;              // SDL's name: "pulseaudio", "pipewire", "alsa", ...
    std::vector<std::string> names;  // as DeviceOptions::device takes them
    bool listed = true;              // false: the driver offers its default and names none
};
// The playback devices of the audio driver SDL picks. Opens none of them.
// Throws DeviceError when no audio driver starts (no sound server, no card).
PlaybackDeviceList PlaybackDevices();

class DeviceSink final : public AudioSink {
public:
    // Opens the device for mono float samples at sampleRate (SDL converts
    // if the device runs otherwise). Throws DeviceError with a one-line
    // reason when there is none, UnknownDeviceError when the one named is
    // not listed. SDL's own signal handlers stay off,
    // so Ctrl-C reaches the program.
    explicit DeviceSink(int sampleRate, DeviceOptions options = {});
    // Never waits long on a sound server that does not answer: see Abort.
    ~DeviceSink() override;

    // Waits until everything written has been played, then closes the device.
    // Throws DeviceError if the device goes away meanwhile.
    void Finish() override;
    // Silences the device at once and drops what waits. Returns within about
    // a fifth of a second even when the sound server has stopped answering
    // (closing a device waits on the server): the device is then left to the
    // end of the process.
    void Abort() noexcept override;

    // Drops what waits in the ring but its next `fade` samples, which fade
    // out to silence: a change of what plays is heard at once, not after
    // the queue (play --watch's new version). Returns the samples dropped;
    // the ring's count (what playedSamples counts in) goes on without them.
    std::uint64_t DropQueued(std::size_t fade);
    // Samples played so far (to within the device's buffer, 21 ms): for a
    // progress display; after Finish all of them, after Abort those heard.
    // Safe to call from any thread.
    std::uint64_t playedSamples() const;

private:
    static void Feed(void* self, unsigned char* stream, int bytes);  // on SDL's audio thread
    void FeedDevice(float* out, std::size_t count);
    void WriteSamples(std::span<const float> samples) override;
    // Sleeps until ready() holds, throwing on a stop request or a lost device.
    template <class Ready>
    void WaitUntil(Ready ready);
    void ThrowIfLost() const;
    void Start();
    // Waits up to `wait` for SDL's close; past it the device is left to the
    // end of the process.
    void Close(std::uint64_t played, std::chrono::milliseconds wait) noexcept;

    DeviceOptions options_;
    std::atomic<std::uint32_t> device_{0};
    std::string driver_;  // the audio driver in use, for the message of a lost device
    std::uint64_t deviceBuffer_;  // samples, as opened

    // The ring: the producer advances written_, the audio thread consumed_.
    std::vector<float> ring_;
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> consumed_{0};
    // For the position: every sample given to the device, silence included,
    // and the silence of underruns (not of the end), which delays the rest.
    std::atomic<std::uint64_t> delivered_{0};
    std::atomic<std::uint64_t> gaps_{0};
    std::atomic<bool> finishing_{false};
    std::uint64_t wakeFree_;  // the producer sleeps until this much is free
    std::mutex mutex_;
    std::condition_variable changed_;

    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> finalPosition_{0};  // once closed
    std::atomic<bool> started_{false};
    bool abandoned_ = false;  // closing did not finish: SDL is left as it is
};

}  // namespace audio::output

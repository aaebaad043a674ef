#include "audio/output/device_sink.hpp"

#include "audio/output/sdl_api.hpp"
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace audio::output {
namespace {

// How long a wait may go without looking at the stop request and the device
// when the device stops calling back (a sound server that hangs).
constexpr auto StallCheck = std::chrono::milliseconds(100);
// A device that takes nothing for this long once DeviceOptions::stopSoon
// says so is stopped at once.
constexpr auto StallLimit = std::chrono::milliseconds(150);
// How long closing the device may take, beyond playing out what it holds,
// before it is left to the process's end.
constexpr auto CloseWait = std::chrono::milliseconds(200);

std::string SdlError() {
    std::string text = Sdl().SDL_GetError();
    return text.empty() ? "unknown error" : text;
}

// libasound reports every failed probe on stderr ("ALSA lib ... cannot find
// card"), which would bury our one-line error. SDL loads the library at run
// time; loading the same one here and giving it a silent handler quiets
// those lines without tying the program to ALSA.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsaMessages() {
    static const bool done = [] {
        void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto* set = reinterpret_cast<SetHandler>(dlsym(library, "snd_lib_error_set_handler"));
        if (set != nullptr) set(&QuietAlsa);
        return true;  // the library stays loaded, and with it the handler
    }();
    (void)done;
}

// What ended the device. SDL leaves no reason when the connection to a
// sound server breaks, which is what a lost device means for those drivers.
std::string LostDeviceMessage(const std::string& driver) {
    if (driver == "pulseaudio" || driver == "pipewire" || driver == "jack") {
        return "the sound server closed the connection";
    }
    return "the sound device was disconnected";
}

// Starts SDL's audio, under the name the sound server shows for the
// program (PulseAudio takes it when connecting, so it is set first).
void StartAudio(const std::string& applicationName) {
    try {
        Sdl();
    } catch (const loader::MissingLibrary& e) {
        throw DeviceError(e.what());
    }
    SilenceAlsaMessages();
    Sdl().SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Sdl().SDL_SetHint(SDL_HINT_APP_NAME, applicationName.c_str());
    Sdl().SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, applicationName.c_str());
    if (Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw DeviceError("no sound device: " + SdlError());
}

PlaybackDeviceList ListDevices() {
    PlaybackDeviceList list;
    const char* driver = Sdl().SDL_GetCurrentAudioDriver();
    list.driver = driver ? driver : "";
    const int count = Sdl().SDL_GetNumAudioDevices(0);
    list.listed = count >= 0;
    for (int i = 0; i < count; ++i)
        if (const char* name = Sdl().SDL_GetAudioDeviceName(i, 0)) list.names.emplace_back(name);
    return list;
}

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "'" : ", '") + name + "'";
    return text;
}

// SDL says only "No such device": the message names the ones there are.
void CheckDeviceListed(const std::string& device) {
    const PlaybackDeviceList list = ListDevices();
    if (!list.listed || std::find(list.names.begin(), list.names.end(), device) != list.names.end()) return;
    const std::string there = list.names.empty() ? "the " + list.driver + " driver lists none"
                                                 : "the devices are " + Quoted(list.names);
    throw UnknownDeviceError("no playback device named '" + device + "': " + there);
}

}  // namespace

PlaybackDeviceList PlaybackDevices() {
    StartAudio("speaker");
    PlaybackDeviceList list = ListDevices();
    Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return list;
}

DeviceSink::DeviceSink(int sampleRate, DeviceOptions options) : AudioSink(sampleRate), options_(std::move(options)) {
    StartAudio(options_.applicationName);
    if (!options_.device.empty()) {
        try {
            CheckDeviceListed(options_.device);
        } catch (...) {
            Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            throw;
        }
    }
    const std::string& stream = options_.streamName.empty() ? options_.applicationName : options_.streamName;
    Sdl().SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, stream.c_str());

    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(std::clamp(options_.bufferSamples, 64, 32768));
    want.callback = &DeviceSink::Feed;
    want.userdata = this;
    SDL_AudioSpec have{};
    const char* name = options_.device.empty() ? nullptr : options_.device.c_str();
    const SDL_AudioDeviceID device = Sdl().SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (device == 0) {
        const std::string reason = SdlError();
        Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
        const std::string which = options_.device.empty() ? "the sound device" : "'" + options_.device + "'";
        throw DeviceError("cannot open " + which + ": " + reason);
    }
    const char* driver = Sdl().SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "";
    deviceBuffer_ = have.samples;
    const auto size = std::max<std::uint64_t>(static_cast<std::uint64_t>(options_.queueSeconds * sampleRate),
                                              2 * deviceBuffer_);
    ring_.assign(static_cast<std::size_t>(size), 0.0f);
    wakeFree_ = size / 2;
    // The callback may run from here on (paused: it is not called yet).
    device_.store(device);
}

DeviceSink::~DeviceSink() {
    Abort();
    if (!abandoned_) Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void DeviceSink::Feed(void* self, unsigned char* stream, int bytes) {
    static_cast<DeviceSink*>(self)->FeedDevice(reinterpret_cast<float*>(stream),
                                               static_cast<std::size_t>(bytes) / sizeof(float));
}

void DeviceSink::FeedDevice(float* out, std::size_t count) {
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    const std::uint64_t consumed = consumed_.load(std::memory_order_relaxed);
    const std::size_t size = ring_.size();
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(count, written - consumed));
    const auto at = static_cast<std::size_t>(consumed % size);
    const std::size_t first = std::min(take, size - at);
    std::copy_n(ring_.data() + at, first, out);
    std::copy_n(ring_.data(), take - first, out + first);
    std::fill(out + take, out + count, 0.0f);  // an underrun, or past the end: silence
    if (!finishing_.load(std::memory_order_relaxed)) gaps_.fetch_add(count - take, std::memory_order_relaxed);
    delivered_.fetch_add(count, std::memory_order_relaxed);
    consumed_.store(consumed + take, std::memory_order_release);
    // Wake the producer only when there is something for it: room for a
    // good part of the ring, the ring empty (Finish), or a stop to act on.
    const std::uint64_t freeBefore = size - (written - consumed);
    const std::uint64_t freeAfter = freeBefore + take;
    const bool wake = (freeBefore < wakeFree_ && freeAfter >= wakeFree_) || (take > 0 && written == consumed + take) ||
                      stopRequested();
    if (wake) {
        { std::lock_guard<std::mutex> lock(mutex_); }  // a waiter is either asleep or sees the new count
        changed_.notify_one();
    }
}

void DeviceSink::ThrowIfLost() const {
    if (Sdl().SDL_GetAudioDeviceStatus(device_.load()) == SDL_AUDIO_STOPPED) throw DeviceError(LostDeviceMessage(driver_));
}

template <class Ready>
void DeviceSink::WaitUntil(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t seen = delivered_.load(std::memory_order_relaxed);
    auto moved = std::chrono::steady_clock::now();
    while (!ready()) {
        ThrowIfStopped();
        ThrowIfLost();
        // Only a wait that times out comes here without the device having
        // called back: a stall is looked for then, never while it plays.
        const auto now = std::chrono::steady_clock::now();
        if (const std::uint64_t d = delivered_.load(std::memory_order_relaxed); d != seen) {
            seen = d;
            moved = now;
        } else if (now - moved >= StallLimit && options_.stopSoon && options_.stopSoon()) {
            RequestStop();
            ThrowIfStopped();
        }
        changed_.wait_for(lock, StallCheck, [&] { return ready() || stopRequested(); });
    }
    ThrowIfStopped();
}

void DeviceSink::Start() {
    if (started_.exchange(true)) return;
    Sdl().SDL_PauseAudioDevice(device_.load(), 0);
}

void DeviceSink::WriteSamples(std::span<const float> samples) {
    if (device_.load() == 0) throw std::logic_error("DeviceSink: write after Finish or Abort");
    const std::size_t size = ring_.size();
    while (!samples.empty()) {
        const auto free = [&] { return size - (written_.load() - consumed_.load(std::memory_order_acquire)); };
        if (free() == 0) {
            Start();
            WaitUntil([&] { return free() >= std::min<std::uint64_t>(wakeFree_, samples.size()); });
        }
        const std::uint64_t written = written_.load(std::memory_order_relaxed);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), free()));
        const auto at = static_cast<std::size_t>(written % size);
        const std::size_t first = std::min(n, size - at);
        std::copy_n(samples.data(), first, ring_.data() + at);
        std::copy_n(samples.data() + first, n - first, ring_.data());
        written_.store(written + n, std::memory_order_release);
        samples = samples.subspan(n);
        // Start once two device buffers wait: any less would begin with an
        // underrun.
        if (written + n >= 2 * deviceBuffer_) Start();
    }
}

void DeviceSink::Finish() {
    ThrowIfStopped();
    if (device_.load() == 0) throw std::logic_error("DeviceSink: Finish after Finish or Abort");
    finishing_.store(true);
    Start();
    WaitUntil([&] { return consumed_.load(std::memory_order_acquire) == written_.load(); });
    // The ring is empty; the device's buffer and the sound server's still
    // hold the end. SDL's close plays out about three buffers' time (its
    // audio thread hands over the buffer in hand, waits for room once more,
    // then waits two buffers' time), the callback not called again. A sound
    // server may hold more than that (PulseAudio's null sink: 170 to 190 ms
    // at 2048 samples), so two buffers more are played here, of silence.
    const auto buffer = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(static_cast<double>(deviceBuffer_) / sampleRate()));
    const auto end = std::chrono::steady_clock::now() + 2 * buffer;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (std::chrono::steady_clock::now() < end) {
            ThrowIfStopped();
            ThrowIfLost();
            changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + StallCheck),
                                [&] { return stopRequested(); });
        }
    }
    ThrowIfStopped();
    Close(written_.load(), std::chrono::duration_cast<std::chrono::milliseconds>(3 * buffer) + CloseWait);
}

void DeviceSink::Abort() noexcept {
    const SDL_AudioDeviceID device = device_.load();
    if (device == 0) return;
    Sdl().SDL_PauseAudioDevice(device, 1);  // the callback is not called again
    Close(playedSamples(), CloseWait);
}

void DeviceSink::Close(std::uint64_t played, std::chrono::milliseconds wait) noexcept {
    const SDL_AudioDeviceID device = device_.exchange(0);
    if (device == 0) return;
    finalPosition_.store(played);
    closed_.store(true);
    // SDL's close waits for its audio thread, and that thread may be waiting
    // on a sound server that no longer answers (stopped, or hung). Close on
    // the side; if it does not end in time, leave it to the process's end.
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    try {
        auto closing = std::make_shared<Closing>();
        std::thread([device, closing] {
            Sdl().SDL_CloseAudioDevice(device);
            std::lock_guard<std::mutex> lock(closing->mutex);
            closing->closed = true;
            closing->done.notify_all();
        }).detach();
        std::unique_lock<std::mutex> lock(closing->mutex);
        abandoned_ = !closing->done.wait_for(lock, wait, [&] { return closing->closed; });
    } catch (...) {  // no thread to be had: close here
        Sdl().SDL_CloseAudioDevice(device);
    }
}

std::uint64_t DeviceSink::DropQueued(std::size_t fade) {
    const SDL_AudioDeviceID device = device_.load();
    if (device == 0) return 0;
    Sdl().SDL_LockAudioDevice(device);  // the audio thread takes nothing meanwhile
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    const std::uint64_t consumed = consumed_.load(std::memory_order_acquire);
    const std::uint64_t keep = std::min<std::uint64_t>(written - consumed, fade);
    for (std::uint64_t i = 0; i < keep; ++i) {
        float& s = ring_[static_cast<std::size_t>((consumed + i) % ring_.size())];
        s = static_cast<float>(s * (0.5 + 0.5 * std::cos(std::numbers::pi * double(i + 1) / double(keep))));
    }
    written_.store(consumed + keep, std::memory_order_release);
    Sdl().SDL_UnlockAudioDevice(device);
    return written - consumed - keep;
}

std::uint64_t DeviceSink::playedSamples() const {
    if (closed_.load()) return finalPosition_.load();
    if (device_.load() == 0 || !started_.load()) return 0;
    // What the device has had, less what its buffer still holds and the
    // silence of underruns; the end's silence plays out the last samples.
    const std::uint64_t consumed = consumed_.load(std::memory_order_acquire);
    const std::uint64_t ahead = gaps_.load(std::memory_order_relaxed) + deviceBuffer_;
    const std::uint64_t delivered = delivered_.load(std::memory_order_relaxed);
    return std::min(consumed, delivered > ahead ? delivered - ahead : 0);
}

}  // namespace audio::output

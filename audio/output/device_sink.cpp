#include "audio/output/device_sink.hpp"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace audio::output {
namespace {

constexpr auto PollInterval = std::chrono::milliseconds(2);

std::string SdlError() {
    std::string text = SDL_GetError();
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

}  // namespace

DeviceSink::DeviceSink(int sampleRate, DeviceOptions options) : AudioSink(sampleRate), options_(std::move(options)) {
    SilenceAlsaMessages();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, options_.applicationName.c_str());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) throw DeviceError("no sound device: " + SdlError());

    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(std::clamp(options_.bufferSamples, 64, 32768));
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        const std::string reason = SdlError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        throw DeviceError("cannot open the sound device: " + reason);
    }
    device_.store(device);
    const char* driver = SDL_GetCurrentAudioDriver();
    driver_ = driver ? driver : "";
    deviceBuffer_ = have.samples;
    queueLimit_ = std::max<std::uint64_t>(static_cast<std::uint64_t>(options_.queueSeconds * sampleRate),
                                          2 * deviceBuffer_);
}

DeviceSink::~DeviceSink() {
    Abort();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void DeviceSink::Start() {
    if (started_.exchange(true)) return;
    SDL_PauseAudioDevice(device_.load(), 0);
}

// Waits while more than `limit` samples are queued, watching for a stop and
// for a device that has gone away.
void DeviceSink::WaitWhile(std::uint64_t limit) {
    const SDL_AudioDeviceID device = device_.load();
    while (SDL_GetQueuedAudioSize(device) / sizeof(float) > limit) {
        ThrowIfStopped();
        if (SDL_GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) {
            throw DeviceError("the sound device stopped: " + SdlError());
        }
        std::this_thread::sleep_for(PollInterval);
    }
}

void DeviceSink::WriteSamples(std::span<const float> samples) {
    const SDL_AudioDeviceID device = device_.load();
    if (device == 0) throw std::logic_error("DeviceSink: write after Finish or Abort");
    std::size_t done = 0;
    while (done < samples.size()) {
        const std::uint64_t queuedNow = SDL_GetQueuedAudioSize(device) / sizeof(float);
        if (queuedNow >= queueLimit_) {
            Start();
            WaitWhile(queueLimit_ - 1);
            continue;
        }
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() - done, queueLimit_ - queuedNow));
        if (SDL_QueueAudio(device, samples.data() + done, static_cast<Uint32>(n * sizeof(float))) != 0) {
            throw DeviceError("cannot play on the sound device: " + SdlError());
        }
        queued_.fetch_add(n);
        done += n;
        // Start once two device buffers are queued: any less would begin
        // with an underrun.
        if (queued_.load() >= 2 * deviceBuffer_) Start();
    }
}

void DeviceSink::Finish() {
    ThrowIfStopped();
    if (device_.load() == 0) throw std::logic_error("DeviceSink: Finish after Finish or Abort");
    Start();
    WaitWhile(0);
    // The queue is empty; the device's buffer and the sound server's still
    // hold the end. SDL plays silence meanwhile.
    const auto rate = static_cast<double>(sampleRate());
    const auto tail = std::chrono::duration<double>(2.0 * static_cast<double>(deviceBuffer_) / rate + 0.05);
    const auto end = std::chrono::steady_clock::now() + tail;
    while (std::chrono::steady_clock::now() < end) {
        ThrowIfStopped();
        std::this_thread::sleep_for(PollInterval);
    }
    Close(queued_.load());
}

void DeviceSink::Abort() noexcept {
    const SDL_AudioDeviceID device = device_.load();
    if (device == 0) return;
    SDL_PauseAudioDevice(device, 1);
    const std::uint64_t played = playedSamples();
    SDL_ClearQueuedAudio(device);
    Close(played);
}

void DeviceSink::Close(std::uint64_t played) noexcept {
    const SDL_AudioDeviceID device = device_.exchange(0);
    if (device == 0) return;
    finalPosition_.store(played);
    closed_.store(true);
    SDL_CloseAudioDevice(device);
}

std::uint64_t DeviceSink::playedSamples() const {
    if (closed_.load()) return finalPosition_.load();
    const SDL_AudioDeviceID device = device_.load();
    if (device == 0 || !started_.load()) return 0;
    // Handed to SDL, less what still waits in its queue and in the device.
    const std::uint64_t queued = queued_.load();
    const std::uint64_t waiting = SDL_GetQueuedAudioSize(device) / sizeof(float) + deviceBuffer_;
    return queued > waiting ? queued - waiting : 0;
}

}  // namespace audio::output

// speaker play / speaker render: a tune through the engines and the virtual
// PC's speaker, to the sound device or to a file.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "audio/output/device_sink.hpp"
#include "audio/output/file_formats.hpp"
#include "audio/output/output.hpp"
#include "cli/commands.hpp"
#include "cli/messages.hpp"
#include "cli/options.hpp"
#include "cli/progress.hpp"
#include "cli/stop_signal.hpp"
#include "player/play.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

// A render longer than this without --end-time is said before it starts.
constexpr double LongRenderSeconds = 3600;

struct SoundOptions {
    std::string tune;
    std::string output;
    int sampleRate = 48000;
    std::string format;  // empty: from the file name
    bool floatSamples = false;
    std::string speaker = "pc";
    double speed = 1.0;
    std::string engine;  // empty: the tune's own
    std::optional<double> endTime;
    std::vector<int> mute;
    bool quiet = false;
    int progress = 0;  // 1: on, -1: off, 0: on a terminal
    bool force = false;
    std::string device;  // play --device; empty: the default device
};

// A tune built and ready: its score, how to play it, and how long it lasts.
struct Prepared {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    tunefile::LoadedTune tune;
    player::PlaySettings settings;
    synth::Timeline timeline;
    double engineSamplesPerSecond = 0;
    double tuneSeconds = 0;   // the whole tune
    double totalSeconds = 0;  // what is played: the tune, or up to the end time
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(music->score().events.data()); }
};

// Bit v - 1 set for each voice v that has a note somewhere in the score.
unsigned SoundingVoices(const music::Score& score) {
    unsigned voices = 0;
    for (std::uint16_t i = 0; i < score.count; ++i) {
        if (!music::IsChord(score.events[i])) continue;
        for (unsigned v = 0; v < 3; ++v)
            if (score.events[i].byte[v] != 0) voices |= 1u << v;
    }
    return voices;
}

// The voices rest in every chord; the rest of the tune stays as it is. A
// voice that never sounds, or silencing every voice that does, is most
// likely a slip: said as a warning.
void MuteVoices(music::Score& score, const std::vector<int>& mute, const std::string& tuneName) {
    if (mute.empty()) return;
    const unsigned sounding = SoundingVoices(score);
    unsigned muted = 0;
    for (int v : mute) muted |= 1u << (v - 1);
    for (unsigned v = 0; v < 3; ++v) {
        if (!(muted >> v & 1)) continue;
        if (!(sounding >> v & 1)) {
            Warn("voice " + std::to_string(v + 1) + " never sounds in " + tuneName + ": --mute " +
                 std::to_string(v + 1) + " changes nothing");
        }
        for (std::uint16_t i = 0; i < score.count; ++i)
            if (music::IsChord(score.events[i])) score.events[i].byte[v] = 0;
    }
    if (sounding != 0 && (sounding & ~muted) == 0)
        Warn("every voice that sounds in " + tuneName + " is muted: the sound is silence");
}

Prepared Prepare(const SoundOptions& o) {
    Prepared p;
    p.tune = tunefile::LoadTune(o.tune, *p.music, stderr, !Quiet());
    p.settings.engine = o.engine.empty() ? p.tune.engine : *synth::EngineFromName(o.engine);
    p.settings.speed = o.speed;
    p.settings.model = *audio::SpeakerModelFromName(o.speaker);
    p.settings.endSeconds = o.endTime;
    MuteVoices(p.music->score(), o.mute, p.tune.name);
    p.timeline = synth::MakeTimeline(p.settings.engine, p.bytes(), music::ScoreBytes);
    p.engineSamplesPerSecond = synth::SamplesPerSecond(p.settings.engine, o.speed);
    p.tuneSeconds = double(p.timeline.totalSamples) / p.engineSamplesPerSecond;
    p.totalSeconds = o.endTime ? std::min(p.tuneSeconds, *o.endTime) : p.tuneSeconds;
    return p;
}

bool ShowProgress(const SoundOptions& o) {
    if (o.quiet || o.progress < 0) return false;
    return o.progress > 0 || isatty(STDERR_FILENO);
}

// Plays `p` into `sink`; on any failure the sink is aborted (no half-written
// file), and a stop by signal becomes Interrupted.
player::Ending Produce(Prepared& p, audio::AudioSink& sink, std::optional<ProgressLine>& line) {
    try {
        const player::Ending ending = player::PlayOn(
            p.settings, sink, [&](music::Engine& engine) { engine.PlayScore(p.bytes(), music::ScoreBytes); });
        line.reset();
        return ending;
    } catch (...) {
        line.reset();
        sink.Abort();
        if (StopOnSignal::Signalled()) throw Interrupted();
        throw;
    }
}

// After Ctrl-C the sound fades and the device plays that out. A device that
// has stopped taking samples (a sound server that no longer answers) would
// hold the play there for good: once it has taken nothing for StallSeconds
// after the signal, the stop is made at once instead (RequestStop).
class StalledStop {
public:
    static constexpr auto StallSeconds = std::chrono::milliseconds(150);

    explicit StalledStop(audio::output::DeviceSink& device)
        : thread_([&device](std::stop_token stop) {
              using Clock = std::chrono::steady_clock;
              std::uint64_t played = device.playedSamples();
              Clock::time_point moved = Clock::now();
              while (!stop.stop_requested()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  const std::uint64_t now = device.playedSamples();
                  if (now != played) {
                      played = now;
                      moved = Clock::now();
                  } else if (StopOnSignal::Signalled() && Clock::now() - moved > StallSeconds) {
                      device.RequestStop();
                      return;
                  }
              }
          }) {}

private:
    std::jthread thread_;
};

// --- play's device: --device, --list-devices, the stream's name ---

// The sound server names the stream after the tune: a built-in tune's name,
// a file's name without its folder and extension.
std::string StreamName(const tunefile::LoadedTune& tune) {
    const std::string stem = std::filesystem::path(tune.name).stem().string();
    return stem.empty() ? tune.name : stem;
}

// A device named that is not there is a slip on the command line (exit 1);
// no device at all is exit 69.
std::unique_ptr<audio::output::DeviceSink> OpenDevice(int sampleRate, const std::string& device,
                                                      const std::string& streamName) {
    try {
        audio::output::DeviceOptions options;
        options.device = device;
        options.streamName = streamName;
        return std::make_unique<audio::output::DeviceSink>(sampleRate, options);
    } catch (const audio::output::UnknownDeviceError& e) {
        throw std::runtime_error(std::string("--device: ") + e.what());
    } catch (const audio::output::DeviceError& e) {
        throw NoSoundDevice(e.what());
    }
}

// One name a line on standard output, as --device takes them.
void ListDevices() {
    audio::output::PlaybackDeviceList list;
    try {
        list = audio::output::PlaybackDevices();
    } catch (const audio::output::DeviceError& e) {
        throw NoSoundDevice(e.what());
    }
    if (!list.listed) Note("the " + list.driver + " audio driver names no devices: play uses its default");
    if (list.listed && list.names.empty())
        throw NoSoundDevice("no sound device: the " + list.driver + " audio driver lists none");
    for (const std::string& name : list.names) std::printf("%s\n", name.c_str());
    FinishStandardOutput();
}

void AddDeviceOptions(CLI::App* play, SoundOptions& o) {
    play->add_option("--device", o.device, "Play on this device, named as --list-devices names it (default: the "
                                           "sound server's default)")
        ->type_name("NAME");
    // Needs no tune: lists, and ends the command there.
    play->add_flag_callback(
        "--list-devices",
        [] {
            ListDevices();
            throw CLI::Success();
        },
        "List the playback devices, one a line, and exit");
}

// --- end of play's device ---

void RunPlay(const SoundOptions& o) {
    SetQuiet(o.quiet);
    Prepared p = Prepare(o);
    std::unique_ptr<audio::output::DeviceSink> device = OpenDevice(o.sampleRate, o.device, StreamName(p.tune));
    // Ctrl-C ends the sound where it is, with the short fade of an end time,
    // and lets the device play that out; a second Ctrl-C ends at once.
    StopOnSignal stop(nullptr);
    p.settings.stopRequested = [] { return StopOnSignal::Signalled(); };
    const StalledStop stalled(*device);
    std::optional<ProgressLine> line;
    if (ShowProgress(o))
        line.emplace([&] { return double(device->playedSamples()) / o.sampleRate; }, p.totalSeconds, p.timeline,
                     p.engineSamplesPerSecond);
    if (Produce(p, *device, line) == player::Ending::Stopped) {
        try {
            device->Finish();  // the fade plays out
        } catch (...) {
            device->Abort();
            if (StopOnSignal::Signalled()) throw Interrupted();  // a stalled device, stopped at once
            throw;
        }
        throw Interrupted();
    }
}

// Counts what passes through, for the progress line of a render.
class CountingSink final : public audio::AudioSink {
public:
    explicit CountingSink(audio::AudioSink& inner) : AudioSink(inner.sampleRate()), inner_(inner) {}
    std::uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
    void Finish() override { inner_.Finish(); }
    void Abort() noexcept override { inner_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override {
        inner_.Write(samples);
        count_.fetch_add(samples.size(), std::memory_order_relaxed);
    }
    audio::AudioSink& inner_;
    std::atomic<std::uint64_t> count_{0};
};

void RunRender(const SoundOptions& o) {
    SetQuiet(o.quiet);
    if (o.output != "-" && std::filesystem::is_directory(o.output))
        throw std::runtime_error("-o: '" + o.output + "' is a folder: name a file to write, such as " +
                                 (std::filesystem::path(o.output) / "tune.wav").string());
    Prepared p = Prepare(o);
    if (!o.endTime && p.tuneSeconds > LongRenderSeconds)
        Warn("this render holds " + Clock(p.tuneSeconds) + " of sound; --end-time cuts it");
    audio::output::OutputTarget target;
    target.path = o.output;
    if (!o.format.empty()) target.format = audio::output::FileFormatFromName(o.format);
    target.encoding = o.floatSamples ? audio::SampleEncoding::Float32 : audio::SampleEncoding::Int16;
    target.overwrite = o.force;
    std::unique_ptr<audio::AudioSink> file = audio::output::OpenOutput(target, o.sampleRate);
    CountingSink counting(*file);
    // Ctrl-C stops at once and leaves no file.
    StopOnSignal stop(&counting, file.get());
    std::optional<ProgressLine> line;
    if (ShowProgress(o))
        line.emplace([&] { return double(counting.Count()) / o.sampleRate; }, p.totalSeconds, p.timeline,
                     p.engineSamplesPerSecond);
    Produce(p, counting, line);
    if (o.output != "-")
        Note("wrote " + o.output + " (" + Clock(double(counting.Count()) / o.sampleRate) + " of sound at " +
             std::to_string(o.sampleRate) + " Hz)");
}

void AddSoundOptions(CLI::App* cmd, SoundOptions& o) {
    cmd->add_option("tune", o.tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("--samplerate", o.sampleRate, "Output sample rate, 8000 to 384000 Hz (default 48000)")
        ->type_name("HZ")
        ->transform(WholeNumber(8000, 384000, "Hz"));
    std::string models;
    for (const audio::SpeakerModelInfo& m : audio::SpeakerModels)
        models += (models.empty() ? "" : ", ") + std::string(m.name) + " (" + std::string(m.summary) + ")";
    cmd->add_option("--speaker", o.speaker, "Speaker model: " + models + "; default pc")
        ->type_name("MODEL")
        ->check(OneOf(SpeakerModelNames(), "a speaker model"));
    cmd->add_option("--speed", o.speed,
                    "Speed of the virtual PC, 0.01 to 100: 2 plays an octave higher and twice as fast")
        ->type_name("FACTOR")
        ->check(Number(0.01, 100));
    const std::vector<std::string> engines = EngineNames();
    std::vector<std::string> titled;
    for (const synth::EngineInfo& e : synth::Engines)
        titled.push_back(std::string(e.name) + " (" + std::string(e.title) + ")");
    cmd->add_option("--engine", o.engine, "Engine: " + ListOf(titled) + "; default: the tune's own")
        ->type_name("NAME")
        ->check(OneOf(engines, "an engine"));
    cmd->add_option("--end-time", o.endTime, "Stop after this many seconds, the sound fading out over the last 10 ms")
        ->type_name("SECONDS")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    cmd->add_option("--mute", o.mute, "Silence voice N (1 to 3); one voice per --mute, repeatable")
        ->type_name("N")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all()
        ->transform(WholeNumber(1, 3));
    cmd->add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
    cmd->add_flag_callback("--progress", [&o] { o.progress = 1; }, "Show a progress line (default: on a terminal)");
    cmd->add_flag_callback("--no-progress", [&o] { o.progress = -1; }, "Show no progress line");
}

}  // namespace

void AddPlayCommands(CLI::App& app) {
    auto play = std::make_shared<SoundOptions>();
    CLI::App* p = app.add_subcommand("play", "Play a tune on the sound device");
    AddSoundOptions(p, *play);
    AddDeviceOptions(p, *play);
    p->callback([play] { RunPlay(*play); });

    auto render = std::make_shared<SoundOptions>();
    CLI::App* r = app.add_subcommand("render", "Render a tune to a sound file or to standard output");
    AddSoundOptions(r, *render);
    const std::vector<std::string> formats = audio::output::FileFormatNames();
    r->add_option("-o,--output", render->output,
                  "Output file (" + audio::output::FileExtensionList() + "), or - for raw samples on stdout")
        ->type_name("FILE")
        ->required();
    r->add_option("--format", render->format, "File format: " + ListOf(formats) + " (default: from the file name)")
        ->type_name("FORMAT")
        ->check(OneOf(formats, "a file format"));
    r->add_flag("--float", render->floatSamples, "32-bit float samples (default: 16-bit integers)");
    r->add_flag("--force", render->force, "Replace an existing file");
    r->callback([render] { RunRender(*render); });
}

}  // namespace cli

// speaker play / speaker render: a tune through the engines and the virtual
// PC's speaker, to the sound device or to a file.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/commands.hpp"
#include "audio/output/device_sink.hpp"
#include "audio/output/output.hpp"
#include "player/play.hpp"
#include "cli/progress.hpp"
#include "cli/stop_signal.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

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
};

// A tune built and ready: its score, how to play it, and how long it lasts.
struct Prepared {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    tunefile::LoadedTune tune;
    player::PlaySettings settings;
    synth::Timeline timeline;
    double engineSamplesPerSecond = 0;
    double totalSeconds = 0;
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(music->score().events.data()); }
};

// A voice rests in every chord; the rest of the tune stays as it is.
void MuteVoice(music::Score& score, int voice) {
    for (std::uint16_t i = 0; i < score.count; ++i)
        if (music::IsChord(score.events[i])) score.events[i].byte[voice - 1] = 0;
}

Prepared Prepare(const SoundOptions& o) {
    Prepared p;
    p.tune = tunefile::LoadTune(o.tune, *p.music);
    p.settings.engine = o.engine.empty() ? p.tune.engine : *synth::EngineFromName(o.engine);
    p.settings.speed = o.speed;
    p.settings.model = *audio::SpeakerModelFromName(o.speaker);
    p.settings.endSeconds = o.endTime;
    for (int v : o.mute) MuteVoice(p.music->score(), v);
    p.timeline = synth::MakeTimeline(p.settings.engine, p.bytes(), music::ScoreBytes);
    p.engineSamplesPerSecond = synth::SamplesPerSecond(p.settings.engine, o.speed);
    p.totalSeconds = double(p.timeline.totalSamples) / p.engineSamplesPerSecond;
    if (o.endTime) p.totalSeconds = std::min(p.totalSeconds, *o.endTime);
    return p;
}

bool ShowProgress(const SoundOptions& o) {
    if (o.quiet || o.progress < 0) return false;
    return o.progress > 0 || isatty(STDERR_FILENO);
}

// Plays `p` into `sink`; on any failure the sink is aborted (no half-written
// file), and a stop by signal becomes Interrupted.
void Produce(Prepared& p, audio::AudioSink& sink, std::optional<ProgressLine>& line) {
    try {
        player::PlayOn(p.settings, sink, [&](music::Engine& engine) { engine.PlayScore(p.bytes(), music::ScoreBytes); });
        line.reset();
    } catch (...) {
        line.reset();
        sink.Abort();
        if (StopOnSignal::Signalled()) throw Interrupted();
        throw;
    }
}

void RunPlay(const SoundOptions& o) {
    Prepared p = Prepare(o);
    audio::output::DeviceSink device(o.sampleRate);
    StopOnSignal stop(&device);
    std::optional<ProgressLine> line;
    if (ShowProgress(o))
        line.emplace([&] { return double(device.playedSamples()) / o.sampleRate; }, p.totalSeconds, p.timeline,
                     p.engineSamplesPerSecond);
    Produce(p, device, line);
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
    Prepared p = Prepare(o);
    audio::output::OutputTarget target;
    target.path = o.output;
    if (!o.format.empty()) target.format = audio::output::FileFormatFromName(o.format);
    target.encoding = o.floatSamples ? audio::SampleEncoding::Float32 : audio::SampleEncoding::Int16;
    target.overwrite = o.force;
    std::unique_ptr<audio::AudioSink> file = audio::output::OpenOutput(target, o.sampleRate);
    CountingSink counting(*file);
    StopOnSignal stop(&counting, file.get());
    std::optional<ProgressLine> line;
    if (ShowProgress(o))
        line.emplace([&] { return double(counting.Count()) / o.sampleRate; }, p.totalSeconds, p.timeline,
                     p.engineSamplesPerSecond);
    Produce(p, counting, line);
    if (!o.quiet && o.output != "-")
        std::fprintf(stderr, "speaker: wrote %s (%s of sound at %d Hz)\n", o.output.c_str(),
                     Clock(p.totalSeconds).c_str(), o.sampleRate);
}

void AddSoundOptions(CLI::App* cmd, SoundOptions& o) {
    cmd->add_option("tune", o.tune, tunefile::TuneArgumentHelp())->required();
    cmd->add_option("--samplerate", o.sampleRate, "Output sample rate in Hz (default 48000)")
        ->check(CLI::Range(8000, 384000));
    cmd->add_option("--speaker", o.speaker, "Speaker model: pc (default, a small PC speaker) or flat (reference)")
        ->check(CLI::IsMember({"pc", "flat"}));
    cmd->add_option("--speed", o.speed, "Speed of the virtual PC: 2 plays an octave higher and twice as fast")
        ->check(CLI::Range(0.01, 100.0));
    cmd->add_option("--engine", o.engine, "Engine: wave or pulse (default: the tune's own)")
        ->check(CLI::IsMember({"wave", "pulse"}));
    cmd->add_option("--end-time", o.endTime, "Stop after this many seconds")->check(CLI::NonNegativeNumber);
    cmd->add_option("--mute", o.mute, "Silence voice N (1 to 3); repeatable")->check(CLI::Range(1, 3));
    cmd->add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
    cmd->add_flag("--progress,!--no-progress", o.progress, "Show a progress line (default: on a terminal)");
}

}  // namespace

void AddPlayCommands(CLI::App& app) {
    auto play = std::make_shared<SoundOptions>();
    CLI::App* p = app.add_subcommand("play", "Play a tune on the sound device");
    AddSoundOptions(p, *play);
    p->callback([play] { RunPlay(*play); });

    auto render = std::make_shared<SoundOptions>();
    CLI::App* r = app.add_subcommand("render", "Render a tune to a sound file or to standard output");
    AddSoundOptions(r, *render);
    r->add_option("-o,--output", render->output, "Output file (.wav, .flac, .raw), or - for raw samples on stdout")
        ->required();
    r->add_option("--format", render->format, "File format: wav, flac or raw (default: from the file name)")
        ->check(CLI::IsMember({"wav", "flac", "raw"}));
    r->add_flag("--float", render->floatSamples, "32-bit float samples (default: 16-bit integers)");
    r->add_flag("--force", render->force, "Replace an existing file");
    r->callback([render] { RunRender(*render); });
}

}  // namespace cli

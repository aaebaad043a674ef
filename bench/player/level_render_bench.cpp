// Solo to a raw float file, by every way there is to make it, in one run
// and alternating: the edge renderer (today's path), the level-change
// renderer, the peer pipeline (the exact slot grid resampled by libsoxr at
// HQ, then the same speaker model), and the floor (writing the same number
// of samples to the same kind of file). CPU time per render, median and
// best of the rounds, and x real time.
//
// Then the same as whole processes, start-up included: `speaker render
// TUNE --format raw --float` against this program run as the peer alone
// (--peer-process), CPU time of each process, median of the rounds.
//   level_render_bench [tune] [rounds] [model: pc|flat]
#include <soxr.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/basic_sinks.hpp"
#include "audio/output/output.hpp"
#include "audio/output_shaper.hpp"
#include "bench/support/tune_play.hpp"
#include "pc/machine.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"

namespace {

// Times several ways of turning one tune into the same raw float file. An untimed render into
// memory first supplies the tune's length and the samples that the floor writes. The ways then run
// in turn within each round, each opening its own sink on one shared path, and the printed ratios
// come from their medians. The last stage starts whole processes, among them this program again
// with a flag that makes main run just the peer and return. Results are picked by position, so the
// order of each list of ways matters.
const std::filesystem::path OutPath = std::filesystem::temp_directory_path() / "level_render_bench.raw";

// Every run writes the same path, so overwriting must be on from the second run onwards. Sharing
// one format and encoding keeps the file cost equal between the ways.
std::unique_ptr<audio::AudioSink> OpenRaw(int rate) {
    audio::output::OutputTarget target;
    target.path = OutPath.string();
    target.format = audio::output::FileFormat::Raw;
    target.encoding = audio::SampleEncoding::Float32;
    target.overwrite = true;
    return audio::output::OpenOutput(target, rate);
}

// The sink is opened inside the call, so its cost counts in the measured time, as it does in Peer
// and Floor.
void Render(const tunes::Tune& tune, int rate, audio::SpeakerModel model, bool fromLevels) {
    auto sink = OpenRaw(rate);
    player::PlaySettings settings;
    settings.engine = tune.engine;
    settings.model = model;
    settings.fromLevels = fromLevels;
    player::PlayOn(settings, *sink, [&](music::Engine& e) { bench::PlayTune(tune, e); });
}

// The peer: every slot's level as one input sample, resampled by libsoxr
// (HQ), shaped by the same speaker model, into the same file.
class SoxrPeer final : public pc::EdgeConsumer {
public:
    SoxrPeer(double slotsPerSecond, audio::AudioSink& sink, audio::SpeakerModel model)
        : sink_(sink), shaper_(model, sink.sampleRate(), 0, static_cast<int>(sink.sampleRate() / 100)) {
        soxr_error_t error = nullptr;
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        // One channel, so frame counts and float counts are the same number throughout Push. The
        // null I/O spec selects libsoxr's default of 32-bit floats in and out, which is what the
        // two buffers hold.
        soxr_ = soxr_create(slotsPerSecond, sink.sampleRate(), 1, &error, nullptr, &quality, nullptr);
        if (error) std::abort();
        in_.reserve(InBlock);
        out_.resize(InBlock);
    }
    ~SoxrPeer() override { soxr_delete(soxr_); }

    // An edge's level holds from its slot on, so the slots before it are filled with the old level
    // first. From level 0, edges at slot 100 (level 1) and 104 (level 0) with now at 108 give 100
    // zeros, 4 ones and 4 zeros.
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override {
        for (const pc::SpeakerEdge& e : edges) {
            Fill(e.slot);
            level_ = e.level ? 1.0f : 0.0f;
        }
        Fill(now);
    }
    // Fills the slots since the last Consume, or none if slot_ is already at now. The sink is
    // finished last, after Push has written to it.
    void Finish(std::uint64_t now) override {
        Fill(now);
        Push(true);
        sink_.Finish();
    }

private:
    static constexpr std::size_t InBlock = 1 << 16;
    void Fill(std::uint64_t until) {
        while (slot_ < until) {
            // Takes no more than the block has room for, so in_ never outgrows its reserve. With
            // 65,000 samples held and 1,000 slots to fill, 536 complete the block and are pushed,
            // then 464 start the next. Push empties in_, so there is always room for at least one
            // and the loop advances.
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(until - slot_, InBlock - in_.size()));
            in_.insert(in_.end(), n, level_);
            slot_ += n;
            if (in_.size() == InBlock) Push(false);
        }
    }
    void Push(bool last) {
        std::size_t used = 0;
        std::size_t done = 0;
        const float* in = in_.data();
        std::size_t left = in_.size();
        do {
            // A null input tells libsoxr that the input has ended. Push(false) runs only on a full
            // block and stops once left is 0, so null is never passed in mid-stream.
            soxr_process(soxr_, left ? in : nullptr, left, &used, out_.data(), out_.size(), &done);
            in += used;
            left -= used;
            if (done) {
                // written_ is still the count before this block here, so the shaper gets the
                // position of the block's first sample. It moves on only after the write.
                shaper_.Process(out_.data(), done, written_);
                sink_.Write(std::span<const float>(out_.data(), done));
                written_ += done;
            }
        } while (left > 0 || (last && done > 0));
        in_.clear();
    }

    audio::AudioSink& sink_;
    audio::OutputShaper shaper_;
    soxr_t soxr_;
    std::vector<float> in_;
    std::vector<float> out_;
    std::uint64_t slot_ = 0;
    std::uint64_t written_ = 0;
    float level_ = 0;
};

// The peer holds a reference to the sink, so the sink is declared first and destroyed last.
void Peer(const tunes::Tune& tune, int rate, audio::SpeakerModel model) {
    auto sink = OpenRaw(rate);
    SoxrPeer peer(synth::SlotsPerSecond(tune.engine), *sink, model);
    pc::WithMachine(tune.engine, peer, pc::PowerOn61, [&](auto& machine) {
        bench::PlayTune(tune, machine.engine());
        machine.Finish();
    });
}

// A child process's CPU time (user and system), in seconds; aborts if it fails.
double ProcessSeconds(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the spawn, and the list must end in
    // a null. posix_spawn does not search PATH, so args[0] has to be a path to the program.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) std::abort();
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, where getrusage for children would add up all
    // those already waited for.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "level_render_bench: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Takes a copy, so the caller's times keep their round order. An even count gives the upper middle
// value: of 4 times, the third.
double Median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The floor: the same number of samples, in blocks of 16384, to the same file.
void Floor(const std::vector<float>& samples, int rate) {
    auto sink = OpenRaw(rate);
    // The last block is whatever remains: 40,000 samples go out as 16,384, 16,384 and 7,232.
    for (std::size_t i = 0; i < samples.size(); i += 16384)
        sink->Write(std::span<const float>(samples.data() + i, std::min<std::size_t>(16384, samples.size() - i)));
    sink->Finish();
}


// Whole processes, alternating: speaker and the peer, at 48 and 44.1 kHz.
void CompareProcesses(const char* self, const char* name, int rounds, audio::SpeakerModel model) {
    const std::string modelName(audio::SpeakerModelName(model));
    const std::string out = OutPath.string();
    struct Way {
        std::string name;
        std::vector<std::string> args;
        std::vector<double> times;
    };
    std::vector<Way> ways;
    // Each rate adds speaker and then the peer, so indices 0 and 1 are the 48 kHz pair and 2 and 3
    // the 44.1 kHz pair, as the ratios below expect.
    for (const int rate : {48000, 44100}) {
        const std::string r = std::to_string(rate);
        ways.push_back({"speaker render " + r, {SPEAKER_CLI, "render", name, "-o", out, "--format", "raw", "--float",
                                                "--force", "--quiet", "--speaker", modelName, "--samplerate", r}, {}});
        // These arguments must match the order main reads them in, and with the program name they
        // make the argc of 5 it tests for.
        ways.push_back({"soxr HQ peer " + r, {self, "--peer-process", name, modelName, r}, {}});
    }
    for (int round = 0; round < rounds; ++round) {
        for (Way& w : ways) w.times.push_back(ProcessSeconds(w.args));
    }
    std::filesystem::remove(OutPath);
    std::printf("\nwhole processes, %s to raw float (CPU time of the process, start-up included)\n", name);
    std::printf("%-22s %9s\n", "", "median_ms");
    for (const Way& w : ways) std::printf("%-22s %9.2f\n", w.name.c_str(), Median(w.times) * 1e3);
    // Peer time over speaker time, so above 1 means speaker used less CPU: 30 ms against 10 ms
    // prints 3.00x.
    std::printf("speaker vs soxr HQ peer, whole process (48k): %.2fx faster\n",
                Median(ways[1].times) / Median(ways[0].times));
    std::printf("speaker vs soxr HQ peer, whole process (44.1k): %.2fx faster\n",
                Median(ways[3].times) / Median(ways[2].times));
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the ordinary arguments, since the flag would otherwise be taken as a tune
    // name.
    if (argc == 5 && std::string(argv[1]) == "--peer-process") {
        const tunes::Tune* tune = tunes::FindTune(argv[2]);
        const auto model = audio::SpeakerModelFromName(argv[3]);
        if (!tune || !model) return 2;
        Peer(*tune, std::atoi(argv[4]), *model);
        return 0;
    }
    const char* name = argc > 1 ? argv[1] : "solo";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 11;
    const audio::SpeakerModel model =
        argc > 3 ? *audio::SpeakerModelFromName(argv[3]) : audio::SpeakerModel::Pc;
    const tunes::Tune* tune = tunes::FindTune(name);
    if (!tune) return 2;

    audio::MemorySink memory(48000);
    {
        player::PlaySettings settings;
        settings.engine = tune->engine;
        settings.model = model;
        player::PlayOn(settings, memory, [&](music::Engine& e) { bench::PlayTune(*tune, e); });
    }
    const double seconds = double(memory.samples().size()) / 48000;

    struct Way {
        const char* name;
        std::function<void()> run;
        std::vector<double> times;
    };
    std::vector<Way> ways = {
        {"edges 48k", [&] { Render(*tune, 48000, model, false); }, {}},
        {"levels 48k", [&] { Render(*tune, 48000, model, true); }, {}},
        {"soxr HQ peer 48k", [&] { Peer(*tune, 48000, model); }, {}},
        {"floor 48k", [&] { Floor(memory.samples(), 48000); }, {}},
        {"edges 44.1k", [&] { Render(*tune, 44100, model, false); }, {}},
        {"levels 44.1k", [&] { Render(*tune, 44100, model, true); }, {}},
    };
    for (int r = 0; r < rounds; ++r) {
        // Running every way once per round spreads slow drift in the machine's speed over all of
        // them.
        for (Way& w : ways) {
            const double t0 = bench::CpuSeconds();
            w.run();
            w.times.push_back(bench::CpuSeconds() - t0);
        }
    }
    std::filesystem::remove(OutPath);
    std::printf("%s, %.1f s of sound, speaker model %s, %d rounds (CPU time per render)\n", name, seconds,
                std::string(audio::SpeakerModelName(model)).c_str(), rounds);
    std::printf("%-18s %9s %9s %12s\n", "", "median_ms", "best_ms", "x_realtime");
    // One slot per entry of ways, in the same order: 0 edges, 1 levels, 2 peer and 3 floor at 48
    // kHz, then 4 edges and 5 levels at 44.1 kHz. A way added or moved means changing this size
    // and the indices below.
    double median[6];
    for (std::size_t i = 0; i < ways.size(); ++i) {
        std::vector<double> t = ways[i].times;
        std::sort(t.begin(), t.end());
        median[i] = t[t.size() / 2];
        std::printf("%-18s %9.2f %9.2f %12.0f\n", ways[i].name, median[i] * 1e3, t[0] * 1e3, seconds / median[i]);
    }
    std::printf("levels vs edges (48k): %.2fx faster\n", median[0] / median[1]);
    std::printf("levels vs soxr HQ peer (48k): %.2fx faster\n", median[2] / median[1]);
    std::printf("levels / floor (48k): %.2fx the cost of writing the file\n", median[1] / median[3]);
    std::printf("levels 44.1k / 48k: %.2f\n", median[5] / median[1]);
    CompareProcesses(argv[0], name, rounds, model);
    return 0;
}

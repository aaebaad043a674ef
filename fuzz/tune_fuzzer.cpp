// Any bytes as a tune file, down the whole path: the reader, the library,
// both engines on the virtual PC, and the audio renderer. A finding is a
// crash, a sanitizer report, a hang, or a broken promise checked here.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "tunefile/tune_file.hpp"
#include "music/invariants.hpp"
#include "music/music.hpp"
#include "audio/audio_sink.hpp"
#include "audio/blep_renderer.hpp"
#include "pc/machine.hpp"
#include "synth/score_walk.hpp"
#include "synth/traits.hpp"

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "tune_fuzzer: %s\n", what.c_str());
    std::abort();
}

void CheckScore(const music::Music& m, const char* when) {
    const std::string broken = music::BrokenInvariant(m);
    if (!broken.empty()) Fail(std::string(when) + ": " + broken);
}

void CheckResult(const tunefile::Source& source, const tunefile::Result& result) {
    std::size_t errors = 0;
    for (const tunefile::Diagnostic& d : result.diagnostics) {
        errors += d.severity == tunefile::Severity::Error ? 1 : 0;
        if (d.line < 1 || d.column < 1 || d.message.empty()) Fail("diagnostic without a place or a message");
        const std::string report = tunefile::Format(source, d);
        if (report.empty() || report.back() != '\n') Fail("report does not end its line");
    }
    if (errors != result.errors) Fail("error count differs from the errors listed");
}

// The renderer's output must be numbers.
class CheckingSink final : public audio::AudioSink {
public:
    using AudioSink::AudioSink;
    void Finish() override {}
    void Abort() noexcept override {}

private:
    void WriteSamples(std::span<const float> samples) override {
        for (float x : samples)
            if (!std::isfinite(x)) Fail("renderer wrote a sample that is not finite");
    }
};

// Each input plays at most this many passes of the engine's loop (a chord
// at tick length t is t passes, t + 1 on WaveSynth; PulseSynth takes 0 as
// 65536): with the tick length forced to 1, a few dozen chords.
constexpr std::uint64_t PassBudget = 48;

template <class Traits>
std::uint64_t Passes(std::uint16_t tickLength) {
    if constexpr (Traits::Kind == synth::EngineKind::Wave) return tickLength + 1u;
    else return tickLength == 0 ? 65536u : tickLength;
}

// Ends a copy of the score where the budget runs out, following the tick
// length as the engine will.
template <class Traits>
void CutToBudget(music::Score& score) {
    std::uint16_t tickLength = synth::StartTickLength;
    std::uint64_t passes = 0;
    for (std::uint16_t i = 0; i < score.count; ++i) {
        const auto& b = score.events[i].byte;
        if (b[0] == music::ScaleEvent) {
            tickLength = synth::ScaleTickLength<Traits>(tickLength, b[1], b[2]);
        } else if (b[0] == music::TickEvent) {
            tickLength = static_cast<std::uint16_t>(b[1] | b[2] << 8);
        } else if ((passes += Passes<Traits>(tickLength)) > PassBudget) {
            score.events[i] = music::ScoreEvent{{music::EndEvent, 0, 0}};
            score.count = i;
            return;
        }
    }
}

template <class Machine>
void Play(const music::Music& built, audio::SpeakerModel model) {
    CheckingSink sink(48000);
    audio::BlepRenderer renderer(Machine::SlotsPerSecond(), sink, {model});
    Machine machine(renderer);
    auto player = std::make_unique<music::Music>(machine.engine());
    player->score() = built.score();
    CutToBudget<typename Machine::Synth::Traits>(player->score());
    player->Play();
    machine.Finish();
    sink.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tunefile::Source source("fuzz.tune", std::string(reinterpret_cast<const char*>(data), size));
    auto music = std::make_unique<music::Music>();
    const tunefile::Result result = tunefile::ReadTune(source, *music);
    CheckScore(*music, "after reading");
    CheckResult(source, result);

    music->SetTickLength(1);  // fast to play, whatever the file said
    CheckScore(*music, "after the tick length");

    const auto model = size % 2 == 0 ? audio::SpeakerModel::Pc : audio::SpeakerModel::Flat;
    Play<pc::WaveMachine>(*music, model);
    Play<pc::PulseMachine>(*music, model);
    return 0;
}

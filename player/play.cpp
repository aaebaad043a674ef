#include "player/play.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "music/music.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/output/device_sink.hpp"
#include "pc/machine.hpp"
#include "tunes/tunes.hpp"

namespace player {
namespace {

// Thrown through the engine when the end time is reached: the play stops
// there as if the tune ended.
struct EndReached {};

// Passes edges on up to the end slot, then finishes the rendering there.
class EndCut final : public pc::EdgeConsumer {
public:
    EndCut(pc::EdgeConsumer& next, std::uint64_t endSlot) : next_(next), end_(endSlot) {}

    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override {
        if (finished_) return;  // the machine's last hand-over after the cut
        if (now < end_) {
            next_.Consume(edges, now);
            return;
        }
        auto past = std::find_if(edges.begin(), edges.end(), [&](const pc::SpeakerEdge& e) { return e.slot >= end_; });
        next_.Consume(edges.first(static_cast<std::size_t>(past - edges.begin())), end_);
        Finish(end_);
        throw EndReached{};
    }
    void Finish(std::uint64_t now) override {
        if (finished_) return;
        finished_ = true;
        next_.Finish(std::min(now, end_));
    }

private:
    pc::EdgeConsumer& next_;
    std::uint64_t end_;
    bool finished_ = false;
};

}  // namespace

void PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play) {
    const double slotsPerSecond = synth::SlotsPerSecond(settings.engine, settings.speed);
    audio::BlepRenderer renderer(slotsPerSecond, sink, audio::RenderOptions{settings.model});
    std::uint64_t endSlot = UINT64_MAX;
    if (settings.endSeconds) endSlot = static_cast<std::uint64_t>(std::llround(*settings.endSeconds * slotsPerSecond));
    EndCut cut(renderer, endSlot);
    pc::WithMachine(settings.engine, cut, pc::PowerOn61, [&](auto& machine) {
        try {
            play(machine.engine());
        } catch (const EndReached&) {
        }
        machine.Finish();
    });
    sink.Finish();
}

int RunProgram(const char* name) {
    const tunes::Tune* tune = tunes::FindTune(name);
    if (tune == nullptr) return 1;
    std::unique_ptr<audio::output::DeviceSink> device;
    try {
        audio::output::DeviceOptions options;
        options.applicationName = name;
        device = std::make_unique<audio::output::DeviceSink>(48000, options);
        PlaySettings settings;
        settings.engine = tune->engine;
        PlayOn(settings, *device, [&](music::Engine& engine) {
            // The library's initialisation follows the engine's, as the
            // programs' modules are ordered; then the main body.
            auto music = std::make_unique<music::Music>(engine);
            tune->build(*music);
            music->Play();
        });
        return 0;
    } catch (const std::exception& e) {
        if (device) device->Abort();
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace player

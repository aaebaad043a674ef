#include "player/play.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "music/music.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/level_renderer.hpp"
#include "pc/machine.hpp"
#include "player/start_cut.hpp"

namespace player {
namespace {

using EdgeCut = audio::StreamCut<pc::EdgeConsumer, pc::SpeakerEdge>;

}  // namespace

Ending PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play) {
    const double slotsPerSecond = synth::SlotsPerSecond(settings.engine, settings.speed);
    std::uint64_t endSlot = UINT64_MAX;
    if (settings.endSeconds) endSlot = static_cast<std::uint64_t>(std::llround(*settings.endSeconds * slotsPerSecond));
    const auto pollSlots = static_cast<std::uint64_t>(StopPollSeconds * slotsPerSecond);
    // The level-change path, where it applies (PlaySettings::fromLevels).
    if (settings.fromLevels && settings.startSeconds == 0 &&
        audio::LevelRenderer::ExactGrid(slotsPerSecond, sink.sampleRate())) {
        const audio::LevelCutSettings cut{endSlot, settings.stopRequested, pollSlots};
        const Ending ending = audio::RenderFromLevels(settings.engine, settings.speed, sink,
                                                      audio::RenderOptions{settings.model}, cut, play);
        if (ending != Ending::Stopped) sink.Finish();
        return ending;
    }
    const StartPlan start = PlanStart(settings.startSeconds, slotsPerSecond, sink.sampleRate());
    SkipSink skipped(sink, start.skipSamples);
    audio::AudioSink& out = start.skipSamples > 0 ? static_cast<audio::AudioSink&>(skipped) : sink;
    const auto makeRenderer = [&](std::uint8_t level) {
        return std::make_unique<audio::BlepRenderer>(slotsPerSecond, out, audio::RenderOptions{settings.model, level});
    };
    std::unique_ptr<audio::BlepRenderer> renderer;
    std::optional<StartCut> startCut;
    if (start.warmSlot == 0) {
        renderer = makeRenderer(0);
    } else {
        startCut.emplace(start.warmSlot, makeRenderer);
    }
    pc::EdgeConsumer& first = renderer ? static_cast<pc::EdgeConsumer&>(*renderer) : *startCut;
    EdgeCut cut(first, endSlot, settings.stopRequested, pollSlots);
    pc::WithMachine(settings.engine, cut, pc::PowerOn61, [&](auto& machine) {
        try {
            play(machine.engine());
            machine.Finish();
        } catch (const audio::CutReached&) {
        }
    });
    const Ending ending = cut.ending();
    if (ending != Ending::Stopped) sink.Finish();
    return ending;
}

}  // namespace player

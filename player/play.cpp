/*
 * Chooses one of two render paths, then runs the play to its end, its end time or a stop. In both,
 * the engine's output goes through a StreamCut to a renderer and on to the sink; one path carries
 * level changes, the other the speaker edges of a whole virtual PC. An exception other than
 * CutReached skips the closing sink.Finish().
 */
#include "player/play.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

#include "audio/blep_renderer.hpp"
#include "audio/level_renderer.hpp"
#include "pc/machine.hpp"
#include "player/start_cut.hpp"

namespace player {

Ending PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play) {
    const double slotsPerSecond = synth::SlotsPerSecond(settings.engine, settings.speed);
    // Without an end time the limit is the largest slot number; 1.5 s at 1000000 slots per second
    // gives slot 1500000.
    std::uint64_t endSlot = UINT64_MAX;
    if (settings.endSeconds) endSlot = static_cast<std::uint64_t>(std::llround(*settings.endSeconds * slotsPerSecond));
    const auto pollSlots = static_cast<std::uint64_t>(StopPollSeconds * slotsPerSecond);
    // Plays on `engine`, then finishes `runner` (the machine or the level
    // synth), unless the cut ends the play first.
    const auto run = [&](music::Engine& engine, auto& runner) {
        // CutReached also skips runner.Finish(); either way the caller of run then reads the
        // ending from the cut.
        try {
            play(engine);
            runner.Finish();
        } catch (const audio::CutReached&) {
        }
    };
    Ending ending;
    if (settings.fromLevels && settings.startSeconds == 0 &&
        audio::LevelRenderer::ExactGrid(slotsPerSecond, sink.sampleRate())) {
        // The level-change path, where it applies (PlaySettings::fromLevels).
        audio::LevelRenderer renderer(slotsPerSecond, synth::WritesPerSample(settings.engine), sink,
                                      audio::RenderOptions{settings.model});
        if (settings.stopRequested) renderer.HandOnEveryCall();
        audio::StreamCut<synth::LevelConsumer, synth::LevelChange> cut(renderer, endSlot, settings.stopRequested,
                                                                       pollSlots);
        synth::WithLevelSynth(settings.engine, cut, [&](auto& synth) { run(synth, synth); });
        ending = cut.ending();
    } else {
        const StartPlan start = PlanStart(settings.startSeconds, slotsPerSecond, sink.sampleRate());
        // Declared before the renderers that may write to it through out, so it is destroyed after
        // them.
        SkipSink skipped(sink, start.skipSamples);
        audio::AudioSink& out = start.skipSamples > 0 ? static_cast<audio::AudioSink&>(skipped) : sink;
        const auto makeRenderer = [&](std::uint8_t level) {
            return std::make_unique<audio::BlepRenderer>(slotsPerSecond, out,
                                                         audio::RenderOptions{settings.model, level});
        };
        std::unique_ptr<audio::BlepRenderer> renderer;
        std::optional<StartCut> startCut;
        // Exactly one of renderer and startCut gets set, which the choice of first relies on. From
        // slot 0 the renderer starts at level 0, as EdgeRecorder does.
        if (start.warmSlot == 0) {
            renderer = makeRenderer(0);
        } else {
            startCut.emplace(start.warmSlot, makeRenderer);
        }
        pc::EdgeConsumer& first = renderer ? static_cast<pc::EdgeConsumer&>(*renderer) : *startCut;
        audio::StreamCut<pc::EdgeConsumer, pc::SpeakerEdge> cut(first, endSlot, settings.stopRequested, pollSlots);
        pc::WithMachine(settings.engine, cut, pc::PowerOn61, [&](auto& machine) { run(machine.engine(), machine); });
        ending = cut.ending();
    }
    if (ending != Ending::Stopped) sink.Finish();
    return ending;
}

}  // namespace player

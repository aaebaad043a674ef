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

// Thrown through the engine when the sound is cut (an end time, a stop):
// the play stops there as if the tune ended.
struct CutReached {};

// Passes edges on up to the end slot, then ends the rendering there. With a
// stop to watch for, it hands time on in steps of at most pollSlots and asks
// between steps, so that a long silence or a sink that paces the producer
// does not delay the stop; the renderer's output does not depend on how the
// stream is cut into calls.
class EndCut final : public pc::EdgeConsumer {
public:
    EndCut(pc::EdgeConsumer& next, std::uint64_t endSlot, const std::function<bool()>& stop, std::uint64_t pollSlots)
        : next_(next), end_(endSlot), stop_(stop), pollSlots_(stop ? std::max<std::uint64_t>(pollSlots, 1) : UINT64_MAX) {}

    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override {
        if (ending_) return;  // the machine's last hand-over after the cut
        for (;;) {
            if (stop_ && stop_()) Cut(reached_, Ending::Stopped);
            const std::uint64_t upTo = std::min({now, end_, reached_ + std::min(pollSlots_, UINT64_MAX - reached_)});
            // Edges at the end slot itself are past the cut.
            const auto inStep = std::partition_point(edges.begin(), edges.end(), [&](const pc::SpeakerEdge& e) {
                return upTo == end_ ? e.slot < upTo : e.slot <= upTo;
            });
            const auto n = static_cast<std::size_t>(inStep - edges.begin());
            next_.Consume(edges.first(n), upTo);
            edges = edges.subspan(n);
            reached_ = upTo;
            if (upTo == end_) Cut(end_, Ending::EndTime);
            if (upTo == now) return;
        }
    }
    void Finish(std::uint64_t now) override {
        if (ending_) return;
        ending_ = Ending::TuneEnd;
        next_.Finish(std::min(now, end_));
    }
    std::optional<Ending> ending() const { return ending_; }

private:
    [[noreturn]] void Cut(std::uint64_t at, Ending why) {
        ending_ = why;
        next_.Finish(at);
        throw CutReached{};
    }

    pc::EdgeConsumer& next_;
    std::uint64_t end_;
    const std::function<bool()>& stop_;
    std::uint64_t pollSlots_;
    std::uint64_t reached_ = 0;  // the slot handed on so far
    std::optional<Ending> ending_;
};

}  // namespace

Ending PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play) {
    const double slotsPerSecond = synth::SlotsPerSecond(settings.engine, settings.speed);
    // The level-change path, where it applies (PlaySettings::fromLevels).
    if (settings.fromLevels && settings.startSeconds == 0 &&
        audio::LevelRenderer::ExactGrid(slotsPerSecond, sink.sampleRate())) {
        const audio::LevelCutSettings cut{
            settings.endSeconds ? static_cast<std::uint64_t>(std::llround(*settings.endSeconds * slotsPerSecond)) : UINT64_MAX,
            settings.stopRequested, static_cast<std::uint64_t>(StopPollSeconds * slotsPerSecond)};
        const audio::LevelEnding how = audio::RenderFromLevels(settings.engine, settings.speed, sink,
                                                               audio::RenderOptions{settings.model}, cut, play);
        const Ending ending = how == audio::LevelEnding::Stopped   ? Ending::Stopped
                              : how == audio::LevelEnding::EndTime ? Ending::EndTime
                                                                   : Ending::TuneEnd;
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
    std::uint64_t endSlot = UINT64_MAX;
    if (settings.endSeconds) endSlot = static_cast<std::uint64_t>(std::llround(*settings.endSeconds * slotsPerSecond));
    EndCut cut(first, endSlot, settings.stopRequested,
               static_cast<std::uint64_t>(StopPollSeconds * slotsPerSecond));
    pc::WithMachine(settings.engine, cut, pc::PowerOn61, [&](auto& machine) {
        try {
            play(machine.engine());
            machine.Finish();
        } catch (const CutReached&) {
        }
    });
    const Ending ending = cut.ending().value_or(Ending::TuneEnd);
    if (ending != Ending::Stopped) sink.Finish();
    return ending;
}

}  // namespace player

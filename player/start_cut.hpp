#pragma once
// A start inside the stream (--start-time). The engines' phases carry from
// chord to chord, so the machine runs from the very start; what it does
// before the start is not rendered. The renderer starts a warm-up before
// the start, from the speaker's level there, and the samples of the
// warm-up are dropped: by the start the renderer's state (the kernel's
// reach, the pc model's filters and its fade-in) is that of a render from
// the beginning, so the output is that part of the whole render.
//
// The warm-up begins on a slot that falls on an output sample's time
// exactly, where the slot grid allows it (both engines at every rate and at
// speeds that make the slots per second whole), so that every later edge
// meets the output grid as in the whole render. Elsewhere it begins on the
// latest sample, within ten seconds before, whose time comes within 1/10000
// of a slot of one, or else at the beginning.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_sink.hpp"
#include "pc/speaker_edge.hpp"

namespace player {

// Where a start at startSeconds begins rendering.
struct StartPlan {
    std::uint64_t warmSlot = 0;    // the renderer's slot 0
    std::uint64_t skipSamples = 0;  // rendered from warmSlot, then dropped
};

// The warm-up: 100 ms, in which the pc model's high-pass settles to within
// far below a 32-bit float's resolution.
inline constexpr double WarmUpSeconds = 0.1;

StartPlan PlanStart(double startSeconds, double slotsPerSecond, int sampleRate);

// Drops edges before plan.warmSlot; from there hands them, their slots
// counted from warmSlot, to the consumer made by `make` with the level the
// speaker holds at warmSlot.
class StartCut final : public pc::EdgeConsumer {
public:
    using Make = std::function<std::unique_ptr<pc::EdgeConsumer>(std::uint8_t level)>;
    StartCut(std::uint64_t warmSlot, Make make) : warm_(warmSlot), make_(std::move(make)) {}

    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t now) override;
    void Finish(std::uint64_t now) override;

private:
    pc::EdgeConsumer& Next();

    std::uint64_t warm_;
    Make make_;
    std::unique_ptr<pc::EdgeConsumer> next_;
    std::uint8_t level_ = 0;  // the speaker's level so far
    std::vector<pc::SpeakerEdge> shifted_;
};

// Drops the first `skip` samples, hands on the rest.
class SkipSink final : public audio::AudioSink {
public:
    SkipSink(audio::AudioSink& inner, std::uint64_t skip) : AudioSink(inner.sampleRate()), inner_(inner), skip_(skip) {}
    void Finish() override { inner_.Finish(); }
    void Abort() noexcept override { inner_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override {
        const std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, samples.size()));
        skip_ -= drop;
        if (drop < samples.size()) inner_.Write(samples.subspan(drop));
    }
    audio::AudioSink& inner_;
    std::uint64_t skip_;
};

}  // namespace player

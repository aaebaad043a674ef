#pragma once
// Cuts a stream of timed changes (speaker edges, level changes) short: at an
// end slot (changes there are past the cut), or where a stop is asked for.
// With a stop to watch for, it hands time on in steps of at most pollSlots
// and asks between steps, so that a long silence or a sink that paces the
// producer does not delay the stop; a renderer's output does not depend on
// how its stream is cut into calls. The cut ends the rendering and throws
// CutReached through the engine, which the play catches.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace audio {

enum class StreamEnding {
    TuneEnd,  // the tune played to its end
    EndTime,  // cut at the end slot
    Stopped,  // cut where the stop said so
};

struct CutReached {};

// Consumer: pc::EdgeConsumer or synth::LevelConsumer; Change: its element,
// which has a `slot`.
template <class Consumer, class Change>
class StreamCut final : public Consumer {
public:
    StreamCut(Consumer& next, std::uint64_t endSlot, const std::function<bool()>& stop, std::uint64_t pollSlots)
        : next_(next), end_(endSlot), stop_(stop), pollSlots_(stop ? std::max<std::uint64_t>(pollSlots, 1) : UINT64_MAX) {}

    void Consume(std::span<const Change> changes, std::uint64_t now) override {
        if (ending_) return;  // the machine's last hand-over after the cut
        for (;;) {
            if (stop_ && stop_()) Cut(reached_, StreamEnding::Stopped);
            const std::uint64_t upTo = std::min({now, end_, reached_ + std::min(pollSlots_, UINT64_MAX - reached_)});
            const auto inStep = std::partition_point(changes.begin(), changes.end(), [&](const Change& c) {
                return upTo == end_ ? c.slot < upTo : c.slot <= upTo;
            });
            const auto n = static_cast<std::size_t>(inStep - changes.begin());
            next_.Consume(changes.first(n), upTo);
            changes = changes.subspan(n);
            reached_ = upTo;
            if (upTo == end_) Cut(end_, StreamEnding::EndTime);
            if (upTo == now) return;
        }
    }
    void Finish(std::uint64_t now) override {
        if (ending_) return;
        ending_ = StreamEnding::TuneEnd;
        next_.Finish(std::min(now, end_));
    }
    StreamEnding ending() const { return ending_.value_or(StreamEnding::TuneEnd); }

private:
    [[noreturn]] void Cut(std::uint64_t at, StreamEnding why) {
        ending_ = why;
        next_.Finish(at);
        throw CutReached{};
    }

    Consumer& next_;
    std::uint64_t end_;
    const std::function<bool()>& stop_;
    std::uint64_t pollSlots_;
    std::uint64_t reached_ = 0;  // the slot handed on so far
    std::optional<StreamEnding> ending_;
};

}  // namespace audio

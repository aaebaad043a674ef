#pragma once
// Collects speaker edges into a caller's buffer and hands them to an
// EdgeConsumer in blocks: when the buffer is full, and whenever the virtual
// PC flushes (the end of every chord and of every play).
#include <cstdint>
#include <span>
#include <stdexcept>

#include "pc/speaker_edge.hpp"

namespace pc {

// Out of line and given values only, so that the recorder (a local in the
// sample loop) never has its address taken.
[[gnu::noinline]] void Deliver(EdgeConsumer& consumer, std::span<const SpeakerEdge> edges, std::uint64_t now);

// A value type, copied into the sample loop with the rest of the bus: it
// holds pointers into the buffer, never the buffer itself.
class EdgeRecorder {
public:
    // buffer must outlive every copy of the recorder.
    EdgeRecorder(std::span<SpeakerEdge> buffer, EdgeConsumer& consumer)
        : begin_(buffer.data()), cursor_(buffer.data()), end_(buffer.data() + buffer.size() - 1),
          consumer_(&consumer) {
        if (buffer.size() < 2) throw std::invalid_argument("an edge buffer needs room for two edges");
    }

    // The write at `slot` left the speaker at `level` (0 or 1).
    [[gnu::always_inline]] void Record(std::uint64_t slot, std::uint8_t level) {
        if (level == level_) return;
        level_ = level;
        *cursor_++ = SpeakerEdge{slot, level};
        // Edges alternate, so testing for a full buffer after falling edges
        // only is enough with one edge of room to spare (end_ stops one
        // short): half the tests in the sample loop.
        if (level == 0 && cursor_ >= end_) [[unlikely]] {
            const std::span<const SpeakerEdge> full{begin_, cursor_};
            // Reset first: if the consumer throws, this block counts as
            // delivered and the recorder stays usable.
            cursor_ = begin_;
            Deliver(*consumer_, full, slot + 1);
        }
    }

    // Hands on what is buffered, even nothing: the consumer learns that the
    // clock has reached `now`.
    void Flush(std::uint64_t now) {
        const std::span<const SpeakerEdge> pending{begin_, cursor_};
        cursor_ = begin_;
        Deliver(*consumer_, pending, now);
    }

    void Finish(std::uint64_t now) {
        Flush(now);
        consumer_->Finish(now);
    }

    // The consumer starts from level 0. A power-on level of 1 lasts no time
    // (time passes only in writes), so it never shows.
    std::uint8_t level() const { return level_; }
    std::size_t pending() const { return static_cast<std::size_t>(cursor_ - begin_); }

private:
    SpeakerEdge* begin_;
    SpeakerEdge* cursor_;
    SpeakerEdge* end_;
    EdgeConsumer* consumer_;
    std::uint8_t level_ = 0;
};

}  // namespace pc

#pragma once
// The level-change companion of the engines: the same score walk and the
// same voices, but instead of stepping every sample and writing the port it
// computes, for each chord, the samples at which the speaker's level (the
// number of `on` writes per sample) changes. Within a chord each voice's
// phase is linear in the sample index, so the samples at which its bit 15
// flips follow in closed form: the first by one division, the later ones
// by an exact incremental step (no division). The three voices merge into
// the chord's level changes. All integer arithmetic, so the result equals
// the port-write engines' output exactly (the tests check it edge by edge).
//
// A level change {slot, level} means: from `slot` on, every engine sample
// (WritesPerSample slots) writes `on` for its first `level` slots and `off`
// for the rest, until the next change. Level 0 is silence. The slots are
// the virtual PC's: the same clock as the port-write engines, including the
// one slot of WaveSynth's clearing write at the end of a play.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "music/engine.hpp"
#include "synth/engines.hpp"
#include "synth/increment_tables.hpp"
#include "synth/score_walk.hpp"
#include "synth/traits.hpp"

namespace synth {

struct LevelChange {
    std::uint64_t slot;
    std::uint8_t level;  // on-writes per engine sample: 0 .. WritesPerSample - 1
};

// Receives level changes in blocks, in time order; `now` is the slot the
// clock has reached (>= every change's slot).
class LevelConsumer {
public:
    virtual ~LevelConsumer() = default;
    virtual void Consume(std::span<const LevelChange> changes, std::uint64_t now) = 0;
    // No more changes; the clock stops at `now`, a sample boundary.
    virtual void Finish(std::uint64_t now) = 0;
};

// One voice within a chord: bit 15 of its phase after n + 1 steps, and the
// next sample at which it flips.
class VoiceFlips {
public:
    // phase: before the chord's first step; increment: per sample.
    VoiceFlips(std::uint16_t phase, std::uint16_t increment) {
        // Bit 15 of a 16-bit phase is bit 15 of the unbounded sum. A step
        // above half the circle is a step back by its complement, whose
        // bit 15 is the inverse's: count upwards from 65535 - phase then.
        if (increment > Half) {
            invert_ = 1;
            start_ = 65535u - phase;
            step_ = 65536u - increment;
        } else {
            start_ = phase;
            step_ = increment;
        }
        const std::uint64_t first = start_ + step_;  // value at sample 0
        bit_ = static_cast<std::uint8_t>(((first >> 15) & 1) ^ invert_);
        if (step_ == 0) {
            next_ = UINT64_MAX;
            return;
        }
        // The first sample n > 0 whose value reaches the next multiple of
        // 2^15: (n + 1) * step >= target - start.
        const std::uint64_t target = ((first >> 15) + 1) << 15;
        const std::uint64_t need = target - start_;
        const std::uint64_t steps = (need + step_ - 1) / step_;  // n + 1
        next_ = steps - 1;
        over_ = steps * step_ - need;  // how far past the multiple it lands, < step
        whole_ = Half / step_;
        rest_ = Half % step_;
    }

    std::uint8_t bit() const { return bit_; }
    std::uint64_t next() const { return next_; }  // UINT64_MAX: never

    // The flip at next() happens: find the one after it. The gap to the next
    // multiple is 2^15 - over, i.e. whole or whole + 1 steps.
    void Flip() {
        bit_ ^= 1;
        if (rest_ > over_) {
            next_ += whole_ + 1;
            over_ += step_ - rest_;
        } else {
            next_ += whole_;
            over_ -= rest_;
        }
    }

private:
    static constexpr std::uint32_t Half = 32768;
    std::uint64_t start_ = 0;
    std::uint64_t step_ = 0;
    std::uint64_t next_ = 0;
    std::uint64_t over_ = 0;
    std::uint64_t whole_ = 0;
    std::uint64_t rest_ = 0;
    std::uint8_t bit_ = 0;
    std::uint8_t invert_ = 0;
};

// The level of one sample from its three voices' bits 15.
template <class Traits>
constexpr std::uint8_t LevelOfBits(unsigned bits) {
    const unsigned high = (bits & 1) + (bits >> 1 & 1) + (bits >> 2 & 1);
    if constexpr (Traits::Kind == EngineKind::Wave) {
        // A voice sounds its 85 while bit 15 is clear; three at most sum to
        // 255, and the level is the sum's top three bits.
        return static_cast<std::uint8_t>(((3 - high) * 0x55u) >> 5);
    } else {
        return static_cast<std::uint8_t>(high);
    }
}

// The companion engine: plays a score as the engine of `Traits` does (the
// same walk, tick lengths, voice phases and clock) and hands its level
// changes to a LevelConsumer.
template <class Traits>
class LevelSynth final : public music::Engine {
public:
    static constexpr unsigned N = Traits::WritesPerSample;
    static constexpr std::size_t BlockChanges = 4096;

    explicit LevelSynth(LevelConsumer& consumer) : consumer_(consumer) { buffer_.reserve(BlockChanges); }

    void PlayScore(const std::uint8_t* score, std::uint16_t size) override {
        if constexpr (Traits::Kind == EngineKind::Pulse) {
            phase1 = 0;  // voice 1 starts each play from phase 0, as PulseSynth's
        }
        WalkScore<Traits>(*this, score, size, listener_);
    }

    void SoundChord(std::uint8_t p1, std::uint8_t p2, std::uint8_t p3) {
        const std::uint32_t samples = SamplesPerChord();
        const std::uint16_t d1 = increments_[p1 & PitchMask];
        const std::uint16_t d2 = increments_[p2 & PitchMask];
        const std::uint16_t d3 = increments_[p3 & PitchMask];
        std::array<VoiceFlips, 3> voices = {VoiceFlips(phase1, d1), VoiceFlips(phase2, d2), VoiceFlips(phase3, d3)};
        const std::uint64_t start = clock_;
        unsigned bits = unsigned{voices[0].bit()} | unsigned{voices[1].bit()} << 1 | unsigned{voices[2].bit()} << 2;
        Change(start, LevelOfBits<Traits>(bits));
        for (;;) {
            const std::uint64_t n = std::min({voices[0].next(), voices[1].next(), voices[2].next()});
            if (n >= samples) break;
            for (unsigned v = 0; v < 3; ++v) {
                if (voices[v].next() == n) {
                    voices[v].Flip();
                    bits ^= 1u << v;
                }
            }
            Change(start + n * N, LevelOfBits<Traits>(bits));
        }
        phase1 = static_cast<std::uint16_t>(phase1 + samples * d1);
        phase2 = static_cast<std::uint16_t>(phase2 + samples * d2);
        phase3 = static_cast<std::uint16_t>(phase3 + samples * d3);
        clock_ = start + std::uint64_t{samples} * N;
        bus_.Flush();
    }

    // What WalkScore needs of the port: reads, the clearing write at the end
    // of a play (one slot, the speaker off) and the hand-over.
    struct Port {
        LevelSynth* owner;
        std::uint8_t In61() const { return 0; }
        void Out61(std::uint8_t) {
            owner->Change(owner->clock_, 0);
            ++owner->clock_;
        }
        void Flush() { owner->Deliver(); }
    };
    Port& bus() { return bus_; }

    std::uint64_t clock() const { return clock_; }
    // No more plays: the consumer gets the last changes and the end.
    void Finish() {
        Deliver();
        consumer_.Finish(clock_);
    }

    std::uint16_t tickLength = StartTickLength;
    std::uint16_t phase1 = 0;
    std::uint16_t phase2 = 0;
    std::uint16_t phase3 = 0;

private:
    std::uint32_t SamplesPerChord() const { return Traits::SamplesPerChord(tickLength); }

    void Change(std::uint64_t slot, std::uint8_t level) {
        if (level == level_) return;
        level_ = level;
        buffer_.push_back(LevelChange{slot, level});
        if (buffer_.size() == BlockChanges) Deliver();
    }
    void Deliver() {
        consumer_.Consume(buffer_, clock_ > LastSlot() ? clock_ : LastSlot());
        buffer_.clear();
    }
    std::uint64_t LastSlot() const { return buffer_.empty() ? 0 : buffer_.back().slot; }

    static IncrementTableType Increments() {
        if constexpr (Traits::Kind == EngineKind::Wave) {
            return ComputeWaveIncrements();
        } else {
            return PulseIncrements;
        }
    }

    LevelConsumer& consumer_;
    IncrementTableType increments_ = Increments();
    Port bus_{this};
    NoChordListener listener_;
    std::vector<LevelChange> buffer_;
    std::uint64_t clock_ = 0;
    std::uint8_t level_ = 0;
};

// Builds the level companion of the engine of `kind` on `consumer` and
// returns f(synth).
template <class F>
decltype(auto) WithLevelSynth(EngineKind kind, LevelConsumer& consumer, F&& f) {
    return WithEngine(kind, [&]<class Traits>() -> decltype(auto) {
        LevelSynth<Traits> synth(consumer);
        return std::forward<F>(f)(synth);
    });
}

}  // namespace synth

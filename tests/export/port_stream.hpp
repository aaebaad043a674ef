#pragma once
// What a player does to the machine, as one comparable stream: port 0x61
// reads, runs of port 0x61 writes (each run kept as its length, its levels
// and a hash of its bytes, so that whole tunes stay small), and the
// interrupt flag going off and back on. The C++ engines write one through
// StreamBus, the emulated DOS programs another; equal streams mean the same
// bytes written in the same order, with the same reads and the same masking.
#include <cstdint>
#include <string>
#include <vector>

#include "music/score.hpp"
#include "pc/interrupt_flag.hpp"
#include "pc/port61.hpp"
#include "synth/traits.hpp"

namespace exporttest {

struct StreamOp {
    enum class Kind : std::uint8_t { In, Writes, Disable, Restore };
    Kind kind;
    std::uint8_t value = 0;   // In: the byte read
    std::uint64_t count = 0;  // Writes: how many
    std::uint64_t hash = 0;   // Writes: FNV-1a of the bytes
    friend bool operator==(const StreamOp&, const StreamOp&) = default;
};

class PortStream {
public:
    void In(std::uint8_t value) { ops_.push_back({StreamOp::Kind::In, value}); }
    void Out(std::uint8_t value) {
        if (ops_.empty() || ops_.back().kind != StreamOp::Kind::Writes)
            ops_.push_back({StreamOp::Kind::Writes, 0, 0, 14695981039346656037ull});
        StreamOp& run = ops_.back();
        ++run.count;
        run.hash = (run.hash ^ value) * 1099511628211ull;
        ++writes_;
    }
    void Disable() { ops_.push_back({StreamOp::Kind::Disable}); }
    void Restore() { ops_.push_back({StreamOp::Kind::Restore}); }

    const std::vector<StreamOp>& ops() const { return ops_; }
    std::uint64_t writes() const { return writes_; }
    // Disable .. Restore pairs.
    std::uint64_t chords() const;
    // The ops from the first Disable on: what the chords did, without the
    // start-up before them.
    std::vector<StreamOp> FromFirstChord() const;

private:
    std::vector<StreamOp> ops_;
    std::uint64_t writes_ = 0;
};

// Empty when equal; else where and how the two first differ.
std::string FirstDifference(const std::vector<StreamOp>& expected, const std::vector<StreamOp>& actual);

// A synth::Bus that writes into a PortStream and behaves like the virtual
// PC's port and interrupt flag. Copies share the stream.
class StreamBus {
public:
    using Flags = pc::InterruptFlag::Saved;
    explicit StreamBus(PortStream& stream, std::uint8_t powerOn61 = pc::PowerOn61) : stream_(&stream), port_(powerOn61) {}
    std::uint8_t In61() {
        stream_->In(port_.Read());
        return port_.Read();
    }
    void Out61(std::uint8_t value) {
        port_.Write(value);
        stream_->Out(value);
    }
    Flags SaveFlagsAndDisable() {
        stream_->Disable();
        return interrupts_.SaveAndDisable();
    }
    void RestoreFlags(Flags saved) {
        interrupts_.Restore(saved);
        stream_->Restore();
    }
    void Flush() {}

private:
    PortStream* stream_;
    pc::Port61 port_;
    pc::InterruptFlag interrupts_;
};

// What the C++ engine of `kind` does playing a score of ScoreBytes bytes
// from power-on, optionally cut after `chords` chords.
PortStream EngineStream(synth::EngineKind kind, const std::uint8_t* score, std::uint64_t chords = 0);
inline PortStream EngineStream(synth::EngineKind kind, const music::Score& score) {
    return EngineStream(kind, reinterpret_cast<const std::uint8_t*>(score.events.data()));
}

// The smallest starting tick length at which no chord of the score plays at
// tick length 0 under the engine's arithmetic (a PulseSynth chord of 9.8
// million samples): 1 for WaveSynth, whose tick length 0 is its shortest
// chord.
std::uint16_t SmallestSafeTick(synth::EngineKind kind, const music::Score& score);

}  // namespace exporttest

/*
 * Records what a synth engine does to the port while it plays a score, and tells where two such
 * records part. EngineStream plays the score on a StreamBus, which writes each operation into a
 * PortStream. The resulting ops, whole or from the first chord on, go to FirstDifference.
 * SmallestSafeTick plays nothing: it follows the tick length through the score's events.
 */
#include "tests/export/port_stream.hpp"

#include <algorithm>

#include "synth/pulse_synth.hpp"
#include "synth/wave_synth.hpp"

namespace exporttest {
namespace {

std::string Describe(const StreamOp& op) {
    switch (op.kind) {
        case StreamOp::Kind::In: return "in " + std::to_string(op.value);
        case StreamOp::Kind::Writes:
            return std::to_string(op.count) + " writes (hash " + std::to_string(op.hash) + ")";
        case StreamOp::Kind::Disable: return "interrupts off";
        case StreamOp::Kind::Restore: return "flags restored";
    }
    return "?";
}

}  // namespace

// Counts the Restore ops, so a chord cut off between Disable and Restore is not counted.
std::uint64_t PortStream::chords() const {
    return static_cast<std::uint64_t>(
        std::count_if(ops_.begin(), ops_.end(), [](const StreamOp& op) { return op.kind == StreamOp::Kind::Restore; }));
}

// Without a Disable the search ends at ops_.end() and the result is empty.
std::vector<StreamOp> PortStream::FromFirstChord() const {
    const auto first = std::find_if(ops_.begin(), ops_.end(), [](const StreamOp& op) { return op.kind == StreamOp::Kind::Disable; });
    return {first, ops_.end()};
}

// The chord number is the count of Restore ops already matched: a difference after one Restore is
// in chord 1.
std::string FirstDifference(const std::vector<StreamOp>& expected, const std::vector<StreamOp>& actual) {
    std::size_t chord = 0;
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        if (i >= expected.size()) return "op " + std::to_string(i) + " (chord " + std::to_string(chord) + "): extra " + Describe(actual[i]);
        if (i >= actual.size()) return "op " + std::to_string(i) + " (chord " + std::to_string(chord) + "): missing " + Describe(expected[i]);
        if (!(expected[i] == actual[i]))
            return "op " + std::to_string(i) + " (chord " + std::to_string(chord) + "): expected " + Describe(expected[i]) +
                   ", got " + Describe(actual[i]);
        if (expected[i].kind == StreamOp::Kind::Restore) ++chord;
    }
    return "";
}

namespace {
// Thrown by the listener to get out of PlayScore in the middle of a score.
struct StopPlay {};
}  // namespace

PortStream EngineStream(synth::EngineKind kind, const std::uint8_t* score, std::uint64_t chords) {
    PortStream stream;
    StreamBus bus(stream);
    std::uint64_t played = 0;
    auto listener = [&](const synth::ChordPlayed&) {
        // The count goes up before the test, so 2 stops at the second call, while the default 0 is
        // not met and the score plays to its end.
        if (++played == chords) throw StopPlay{};
    };
    try {
        switch (kind) {
            case synth::EngineKind::Wave: {
                synth::WaveSynth<StreamBus> engine(bus);
                engine.PlayScore(score, music::ScoreBytes, listener);
                break;
            }
            case synth::EngineKind::Pulse: {
                synth::PulseSynth<StreamBus> engine(bus);
                engine.PlayScore(score, music::ScoreBytes, listener);
                break;
            }
        }
    } catch (const StopPlay&) {
    }
    return stream;
}

// Tries 1, 2, 3 and so on, scaling each through the score, until no chord meets a tick length of
// 0.
std::uint16_t SmallestSafeTick(synth::EngineKind kind, const music::Score& score) {
    if (kind == synth::EngineKind::Wave) return 1;
    for (std::uint16_t start = 1;; ++start) {
        std::uint16_t tick = start;
        bool zero = false;
        for (std::uint16_t i = 0; i < score.count; ++i) {
            const music::ScoreEvent& e = score.events[i];
            if (e.byte[0] == music::TickEvent) continue;  // the one being chosen
            if (e.byte[0] == music::ScaleEvent)
                tick = synth::ScaleTickLength<synth::PulseTraits>(tick, e.byte[1], e.byte[2]);
            else if (tick == 0) zero = true;
        }
        if (!zero) return start;
    }
}

}  // namespace exporttest

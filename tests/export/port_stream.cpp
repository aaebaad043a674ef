#include "tests/export/port_stream.hpp"

#include <algorithm>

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

std::uint64_t PortStream::chords() const {
    return static_cast<std::uint64_t>(
        std::count_if(ops_.begin(), ops_.end(), [](const StreamOp& op) { return op.kind == StreamOp::Kind::Restore; }));
}

std::vector<StreamOp> PortStream::FromFirstChord() const {
    const auto first = std::find_if(ops_.begin(), ops_.end(), [](const StreamOp& op) { return op.kind == StreamOp::Kind::Disable; });
    return {first, ops_.end()};
}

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

}  // namespace exporttest

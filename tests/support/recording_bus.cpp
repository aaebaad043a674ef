/*
 * Reduces a bus log to the bytes written, then reads these as one speaker level per engine sample,
 * so that tests can compare short lists of integers.
 */
#include "tests/support/recording_bus.hpp"

namespace support {

std::vector<std::uint8_t> Writes(std::span<const BusOp> log) {
    std::vector<std::uint8_t> out;
    for (const BusOp& op : log) {
        if (op.kind == BusOp::Kind::Out) out.push_back(op.value);
    }
    return out;
}

std::vector<int> SampleLevels(std::span<const std::uint8_t> writes, unsigned n) {
    std::vector<int> levels;
    // n must be at least 1, since it is the step.
    for (std::size_t at = 0; at < writes.size(); at += n) {
        if (writes.size() - at < n) {
            levels.push_back(-1);
            break;
        }
        unsigned k = 0;
        while (k < n && pc::SpeakerLevel(writes[at + k]) == 1) ++k;
        unsigned off = k;
        while (off < n && pc::SpeakerLevel(writes[at + off]) == 0) ++off;
        // With n = 4, on on off off gives 2, while on off on off stops the second scan early and
        // gives -1. Four ons also give -1: a valid sample ends in an off write.
        levels.push_back(off == n && k < n ? static_cast<int>(k) : -1);
    }
    return levels;
}

}  // namespace support

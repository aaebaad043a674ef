// The virtual PC: port register, interrupt flag, clock, and the speaker
// edges it records and hands on in blocks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

#include "pc/virtual_pc.hpp"

namespace {

using pc::SpeakerEdge;

using Edges = std::vector<std::pair<std::uint64_t, int>>;

struct Block {
    std::vector<SpeakerEdge> edges;
    std::uint64_t now;
};

class KeepingConsumer final : public pc::EdgeConsumer {
public:
    void Consume(std::span<const SpeakerEdge> edges, std::uint64_t now) override {
        blocks.push_back({{edges.begin(), edges.end()}, now});
    }
    void Finish(std::uint64_t now) override { finishedAt = static_cast<std::int64_t>(now); }
    Edges all() const {
        Edges out;
        for (const Block& b : blocks) {
            for (const SpeakerEdge& e : b.edges) out.emplace_back(e.slot, e.level);
        }
        return out;
    }
    std::vector<Block> blocks;
    std::int64_t finishedAt = -1;
};

struct Pc {
    explicit Pc(std::size_t bufferEdges = 64, std::uint8_t powerOn = pc::PowerOn61)
        : buffer(bufferEdges), machine(pc::EdgeRecorder(buffer, consumer), powerOn) {}
    KeepingConsumer consumer;
    std::vector<SpeakerEdge> buffer;
    pc::VirtualPc machine;
};

TEST(VirtualPc, PortIsARegister) {
    Pc p(64, 0xB3);
    EXPECT_EQ(p.machine.In61(), 0xB3);  // the power-on value
    EXPECT_TRUE(p.machine.port61().gate());
    p.machine.Out61(0xA4);
    EXPECT_EQ(p.machine.In61(), 0xA4);  // every bit kept as written
    EXPECT_FALSE(p.machine.port61().gate());
    EXPECT_EQ(p.machine.port61().level(), 0);
    EXPECT_EQ(p.machine.clock(), 1u);  // a write takes a slot, a read none
}

TEST(VirtualPc, InterruptFlagSavesAndRestores) {
    Pc p;
    EXPECT_TRUE(p.machine.interrupts().enabled());
    const auto outer = p.machine.SaveFlagsAndDisable();
    EXPECT_FALSE(p.machine.interrupts().enabled());
    const auto inner = p.machine.SaveFlagsAndDisable();
    p.machine.RestoreFlags(inner);
    EXPECT_FALSE(p.machine.interrupts().enabled());  // still inside the outer
    p.machine.RestoreFlags(outer);
    EXPECT_TRUE(p.machine.interrupts().enabled());
}

TEST(VirtualPc, EdgesAreLevelChangesStampedWithTheirSlot) {
    // Power-on with bit 1 set lasts no time: the consumer starts from 0 and
    // the first write at level 1 is an edge.
    Pc p(64, 0x02);
    for (std::uint8_t v : std::vector<std::uint8_t>{0x02, 0x03, 0x00, 0xFD, 0x02, 0xFF, 0x01}) p.machine.Out61(v);
    p.machine.Flush();
    EXPECT_EQ(p.consumer.all(), (Edges{{0, 1}, {2, 0}, {4, 1}, {6, 0}}));
    EXPECT_EQ(p.consumer.blocks.back().now, 7u);
}

TEST(VirtualPc, HandsOnBlocksWhenFullAndAtEveryFlush) {
    Pc p(4);
    for (int i = 0; i < 10; ++i) p.machine.Out61(i % 2 ? 0x00 : 0x02);  // an edge per write
    p.machine.Flush();
    p.machine.Flush();  // nothing new: an empty block that moves the clock on
    p.machine.Finish();
    Edges expected;
    for (std::uint64_t i = 0; i < 10; ++i) expected.emplace_back(i, i % 2 ? 0 : 1);
    EXPECT_EQ(p.consumer.all(), expected);
    for (const Block& b : p.consumer.blocks) {
        EXPECT_LE(b.edges.size(), 4u);
        if (!b.edges.empty()) {
            EXPECT_GT(b.now, b.edges.back().slot);
        }
    }
    ASSERT_GE(p.consumer.blocks.size(), 4u);
    EXPECT_EQ(p.consumer.blocks[0].edges.size(), 4u);  // handed on full, before any flush
    EXPECT_TRUE(p.consumer.blocks[p.consumer.blocks.size() - 1].edges.empty());
    EXPECT_EQ(p.consumer.finishedAt, 10);
}

class ThrowingConsumer final : public pc::EdgeConsumer {
public:
    void Consume(std::span<const SpeakerEdge> edges, std::uint64_t) override {
        received += edges.size();
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("stop");
        }
    }
    void Finish(std::uint64_t) override {}
    bool throwNext = true;
    std::size_t received = 0;
};

TEST(VirtualPc, ConsumerThatThrowsLeavesTheRecorderUsable) {
    ThrowingConsumer consumer;
    std::vector<SpeakerEdge> buffer(4);
    pc::VirtualPc machine(pc::EdgeRecorder(buffer, consumer));
    int written = 0;
    EXPECT_THROW(
        for (; written < 100; ++written) machine.Out61(written % 2 ? 0x00 : 0x02), std::runtime_error);
    EXPECT_EQ(machine.clock(), static_cast<std::uint64_t>(written + 1));
    const std::size_t first = consumer.received;
    machine.Flush();  // the thrown block is not handed on again
    EXPECT_EQ(consumer.received, first);
}

}  // namespace

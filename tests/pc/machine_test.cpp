// Whole plays on the virtual PC: the edge stream against the exact writes,
// the clock, flushes, the power-on value and a consumer that stops a play.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "pc/level_counter.hpp"
#include "pc/machine.hpp"
#include "tests/support/recording_bus.hpp"

namespace {

using pc::SpeakerEdge;

// A score that mixes full chords, single voices and silence. The chord lengths are 2, then 2 * 3 =
// 6 twice, then 6 / 2 = 3 twice, so the scale factors act on what follows them.
const std::vector<std::uint8_t> kScore = {
    0xFE, 2, 0,  37, 41, 44,  0xFD, 3, 1,  0, 25, 0,  12, 0, 0,  0xFD, 1, 2,  63, 62, 61,  0, 0, 0,  0xFF, 0, 0,
};

// Keeps what the recorder hands over, along with the clock value of each hand-over, so a test can
// check when blocks arrived as well as what they held.
class KeepingConsumer final : public pc::EdgeConsumer {
public:
    void Consume(std::span<const SpeakerEdge> e, std::uint64_t now) override {
        // A span does not own its elements, so they are copied before Consume returns.
        edges.insert(edges.end(), e.begin(), e.end());
        nows.push_back(now);
    }
    // Stored as signed so that -1 can mean that Finish was not called; 0 is a valid end time.
    void Finish(std::uint64_t now) override { finishedAt = static_cast<std::int64_t>(now); }
    std::vector<SpeakerEdge> edges;
    std::vector<std::uint64_t> nows;
    std::int64_t finishedAt = -1;
};

// The edges that a write sequence implies, from level 0.
std::vector<std::pair<std::uint64_t, int>> EdgesOf(const std::vector<std::uint8_t>& writes) {
    std::vector<std::pair<std::uint64_t, int>> out;
    int level = 0;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const int l = pc::SpeakerLevel(writes[i]);
        // The index serves as the slot because each write takes one slot. Levels 0, 1, 1, 0 give
        // the edges (1, 1) and (3, 0); a first write at level 1 is an edge at slot 0.
        if (l != level) out.emplace_back(i, l);
        level = l;
    }
    return out;
}

// Takes the engine as a template so that the same engine code runs on two buses: one logs the raw
// writes, the other turns them into edges.
template <template <class> class E>
void CheckEdgesMatchWrites() {
    std::vector<support::BusOp> log;
    // Both runs must start from the same port value, since the engine derives what it writes from
    // it.
    E<support::RecordingBus> reference{support::RecordingBus(log, 0xB3)};
    reference.PlayScore(kScore.data(), static_cast<std::uint16_t>(kScore.size()));
    const std::vector<std::uint8_t> writes = support::Writes(log);

    KeepingConsumer consumer;
    pc::Machine<E<pc::VirtualPc>> machine(consumer, 0xB3);
    std::vector<std::uint64_t> chordEnds;
    // The callback notes the clock as each chord ends; these times are later looked up among the
    // hand-overs.
    machine.synth().PlayScore(kScore.data(), static_cast<std::uint16_t>(kScore.size()),
                              [&](const synth::ChordPlayed&) { chordEnds.push_back(machine.clock()); });
    // Hands on what is still buffered, so it must come before the edges are compared.
    machine.Finish();

    std::vector<std::pair<std::uint64_t, int>> got;
    for (const SpeakerEdge& e : consumer.edges) got.emplace_back(e.slot, e.level);
    EXPECT_EQ(got, EdgesOf(writes));
    EXPECT_EQ(machine.clock(), writes.size());
    EXPECT_EQ(consumer.finishedAt, static_cast<std::int64_t>(writes.size()));
    EXPECT_EQ(machine.pc().port61().Read(), writes.back());
    // Every chord ended with a hand-over at exactly its last slot.
    for (std::uint64_t end : chordEnds) EXPECT_NE(std::find(consumer.nows.begin(), consumer.nows.end(), end), consumer.nows.end());
}

TEST(Machine, EdgesDescribeExactlyTheWrites) {
    CheckEdgesMatchWrites<synth::WaveSynth>();
    CheckEdgesMatchWrites<synth::PulseSynth>();
}

TEST(Machine, LevelCounterReadsTheSampleLevelsBack) {
    std::vector<support::BusOp> log;
    synth::WaveSynth<support::RecordingBus> reference{support::RecordingBus(log)};
    reference.PlayScore(kScore.data(), static_cast<std::uint16_t>(kScore.size()));
    std::vector<std::uint64_t> expected(8, 0);
    for (int k : support::SampleLevels(support::Writes(log), 8)) {
        // Negative results are not levels and are skipped. The others must stay below 8, the size
        // of the vector.
        if (k >= 0) ++expected[static_cast<std::size_t>(k)];
    }

    pc::LevelCounter counter(8);
    pc::WaveMachine machine(counter);
    machine.synth().PlayScore(kScore.data(), static_cast<std::uint16_t>(kScore.size()));
    machine.Finish();
    // WaveSynth spends 8 slots on a sample, so the clock divided by 8 is the number of samples
    // played.
    EXPECT_EQ(counter.TakeLevels(machine.clock() / 8), expected);
    EXPECT_EQ(counter.malformed(), 0u);
    EXPECT_TRUE(counter.finished());
}

TEST(Machine, PowerOnValueReachesTheEngine) {
    pc::LevelCounter counter(4);
    pc::PulseMachine machine(counter, 0xB3);
    // The engine takes its on value from the port: 0xB3 with bit 0 cleared is 0xB2, while bit 1,
    // which sets the speaker level, stays set.
    EXPECT_EQ(machine.synth().onValue, 0xB2);
    EXPECT_DOUBLE_EQ(pc::PulseMachine::SlotsPerSecond(), 432'000.0);
    EXPECT_DOUBLE_EQ(pc::WaveMachine::SlotsPerSecond(2.0), 1'152'000.0);
}

TEST(Machine, PlaysThroughTheEngineInterface) {
    pc::LevelCounter counter(4);
    pc::PulseMachine machine(counter);
    music::Engine& engine = machine.engine();
    engine.PlayScore(kScore.data(), 3);  // PulseSynth does not use the size
    // The bracket adds up the chord lengths to 20, so the play takes 150 * 20 * 4 = 12000 slots.
    // Silent chords take time like the others.
    EXPECT_EQ(machine.clock(), 150u * (2 + 6 + 6 + 3 + 3) * 4);
    EXPECT_EQ(counter.now(), machine.clock());  // the play's end was handed on
}

class StopAfter final : public pc::EdgeConsumer {
public:
    explicit StopAfter(int blocks) : left_(blocks) {}
    void Consume(std::span<const SpeakerEdge>, std::uint64_t) override {
        // Throws once, on the hand-over that brings the count to 0; later calls go below 0 and
        // pass.
        if (--left_ == 0) throw std::runtime_error("interrupted");
    }
    void Finish(std::uint64_t) override {}

private:
    int left_;
};

TEST(Machine, ConsumerExceptionLeavesPlayScoreCleanly) {
    StopAfter consumer(2);  // throws on a full block in the middle of a chord
    pc::WaveMachine machine(consumer);
    auto& wave = machine.synth();
    // One chord of length 255, long enough for two blocks to fill before it ends. With a short
    // chord the second hand-over could be the one at the chord's end, and nothing would be
    // interrupted midway.
    const std::vector<std::uint8_t> score = {0xFE, 0xFF, 0x00, 37, 41, 44, 0xFF, 0, 0};
    EXPECT_THROW(machine.engine().PlayScore(score.data(), static_cast<std::uint16_t>(score.size())),
                 std::runtime_error);
    // Read after the throw, so it includes the write whose hand-over threw.
    const std::uint64_t writes = machine.clock();
    EXPECT_GT(writes, 0u);
    EXPECT_LT(writes, 111u * 256 * 8);                 // stopped inside the chord
    EXPECT_TRUE(machine.pc().interrupts().enabled());  // as before the chord
    // The phases went back to the engine: as many samples begun as written.
    const std::uint64_t samples = (writes + 7) / 8;
    // Phases are 16 bits wide and wrap, so the product is cut to its low 16 bits before the
    // comparison.
    EXPECT_EQ(wave.phase1, static_cast<std::uint16_t>(samples * wave.IncrementTable[37]));
    EXPECT_EQ(wave.phase3, static_cast<std::uint16_t>(samples * wave.IncrementTable[44]));
}

}  // namespace

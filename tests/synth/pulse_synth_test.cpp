// PulseSynth's sound: top-bit levels in four slots, fixed port values.
#include <gtest/gtest.h>

#include <set>

#include "tests/synth/engine_rig.hpp"

namespace {

using namespace synth_test;

std::set<int> LevelSet(const std::vector<int>& levels) { return {levels.begin(), levels.end()}; }

TEST(PulseSynth, PortValuesFixedAtInitialisation) {
    PulseRig rig(0xB3);
    EXPECT_EQ(rig.engine.onValue, 0xB2);
    EXPECT_EQ(rig.engine.offValue(), 0xB0);
    EXPECT_EQ(rig.engine.tickLength, 100);
    rig.engine.bus().port61().Write(0x7F);  // read only at initialisation
    rig.Play(Score({Chord(20, 30, 40), End()}));
    const Bytes w = rig.writes();
    EXPECT_EQ(w.size(), 15'000u * 4);  // tickLength 100: 15,000 samples
    EXPECT_EQ(std::set<std::uint8_t>(w.begin(), w.end()), (std::set<std::uint8_t>{0xB0, 0xB2}));
    EXPECT_EQ(w.back(), 0xB0);
}

TEST(PulseSynth, RestsWithLowPhasesWriteOnlyOff) {
    PulseRig rig;
    rig.Play(Score({Tick(2), Chord(0, 0, 0), End()}));
    EXPECT_EQ(rig.writes(), Bytes(300 * 4, 0xB0));
}

TEST(PulseSynth, RestingVoiceWithTopBitSetAddsOneSlot) {
    PulseRig rig;
    rig.engine.phase2 = 0x8000;
    rig.Play(Score({Tick(20), Chord(30), End()}));
    EXPECT_EQ(LevelSet(rig.levels()), (std::set<int>{1, 2}));
}

TEST(PulseSynth, SingleVoiceIsASquareWave) {
    // Increment 40 from phase 0: bit 15 is clear for samples 1-819 and set
    // for 820-1638 (40 * 820 = 32800), and so on: period 65536 / 40.
    PulseRig rig;
    rig.Play(Score({Tick(24), Chord(1), End()}));
    const auto runs = Runs(rig.levels());
    ASSERT_EQ(runs.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(runs[i], (std::pair<int, std::size_t>{int(i % 2), 819})) << i;
    EXPECT_EQ(runs[4].first, 0);
}

TEST(PulseSynth, EqualPitchesInPhaseCountTwice) {
    PulseRig rig;
    rig.Play(Score({Tick(20), Chord(25, 25), End()}));
    EXPECT_EQ(LevelSet(rig.levels()), (std::set<int>{0, 2}));
}

TEST(PulseSynth, VoiceOneRestartsEveryPlayTheOthersRunOn) {
    const Bytes score = Score({Tick(10), Chord(25, 25), End()});
    PulseRig rig;
    rig.Play(score);
    const std::uint16_t phase2 = rig.engine.phase2;
    EXPECT_EQ(phase2, static_cast<std::uint16_t>(1500 * synth::PulseIncrements[25]));
    rig.log.clear();
    rig.Play(score);
    // Voice 1 starts again from 0, voice 2 from where it stopped: out of
    // step now, so one voice alone is high at times.
    EXPECT_TRUE(LevelSet(rig.levels()).contains(1));
    EXPECT_EQ(rig.engine.phase1, static_cast<std::uint16_t>(1500 * synth::PulseIncrements[25]));
}

TEST(PulseSynth, EndEventAloneLeavesEverythingAlone) {
    PulseRig rig;
    rig.engine.tickLength = 77;
    rig.log.clear();  // the initialisation's port read
    rig.Play(End());
    // Nothing reaches the port; the bus only hears that the play is over.
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_EQ(rig.log[0].kind, support::BusOp::Kind::Flush);
    EXPECT_EQ(rig.engine.tickLength, 77);
}

}  // namespace

// WaveSynth's sound: levels from the waveform table and the port values.
#include <gtest/gtest.h>

#include <set>

#include "tests/synth/engine_rig.hpp"

namespace {

using namespace synth_test;

std::set<int> LevelSet(const std::vector<int>& levels) { return {levels.begin(), levels.end()}; }

TEST(WaveSynth, InitialisationState) {
    WaveRig rig;
    EXPECT_EQ(rig.engine.tickLength, 100);
    EXPECT_EQ(rig.engine.phase1 | rig.engine.phase2 | rig.engine.phase3, 0);
    EXPECT_EQ(rig.engine.IncrementTable, synth::WaveIncrements);
    EXPECT_TRUE(rig.log.empty());  // the initialisation does not touch the port
}

TEST(WaveSynth, ThreeRestsAfterInitialisationAreAllHigh) {
    // Phases 0: every voice high, 3 * 85 = 255, level 7 and never 8. The
    // port reads 0xB3: bit 0 stays as read in both values.
    WaveRig rig;
    rig.Play(Score({Tick(0), Chord(0, 0, 0), End()}));
    const Bytes w = rig.writes();
    ASSERT_EQ(w.size(), 111u * 8 + 1);
    for (std::size_t i = 0; i + 1 < w.size(); ++i) EXPECT_EQ(w[i], i % 8 == 7 ? 0xB1 : 0xB3) << i;
}

TEST(WaveSynth, ExactLevelsOfOneVoice) {
    // Voice 1 at pitch 63 (increment 2155) from phase 0, the others frozen
    // low: the phase is advanced before it is looked up, so samples 1-15
    // are high (2155 * 15 = 32325), 16-30 low, and the wave wraps at 31.
    WaveRig rig;
    rig.engine.phase2 = rig.engine.phase3 = 0x8000;
    rig.Play(Score({Tick(0), Chord(63), End()}));
    const auto runs = Runs(rig.levels());
    ASSERT_GE(runs.size(), 3u);
    EXPECT_EQ(runs[0], (std::pair<int, std::size_t>{2, 15}));
    EXPECT_EQ(runs[1], (std::pair<int, std::size_t>{0, 15}));
    EXPECT_EQ(runs[2].first, 2);
}

TEST(WaveSynth, FrozenVoicesKeepTheirLevel) {
    // One voice sounding, two resting in the high half: 5 and 7, not 0 and 2.
    WaveRig highRests;
    highRests.Play(Score({Tick(10), Chord(40), End()}));
    EXPECT_EQ(LevelSet(highRests.levels()), (std::set<int>{5, 7, -1}));  // -1: the end write

    // Voices 1 and 2 in step from initialisation, voice 3 frozen high at 0.
    WaveRig unison;
    unison.Play(Score({Tick(10), Chord(40, 40), End()}));
    EXPECT_EQ(LevelSet(unison.levels()), (std::set<int>{2, 7, -1}));
}

TEST(WaveSynth, PhasesCarryOverToTheNextPlay) {
    // Two plays of one chord each sound like one play of both chords.
    WaveRig split, joined;
    split.Play(Score({Tick(1), Chord(20, 30, 40), End()}));
    std::vector<int> a = split.levels();
    split.log.clear();
    split.Play(Score({Chord(20, 30, 40), End()}));
    const std::vector<int> second = split.levels();
    // Each play ends with its own port write: drop those part samples.
    a.pop_back();
    a.insert(a.end(), second.begin(), second.end() - 1);
    joined.Play(Score({Tick(1), Chord(20, 30, 40), Chord(20, 30, 40), End()}));
    std::vector<int> b = joined.levels();
    b.pop_back();
    EXPECT_EQ(a, b);
}

TEST(WaveSynth, PortIsReadAnewForEveryChord) {
    // A change of the port's other bits between chords reaches the next
    // chord's writes; bit 0 as read is kept too.
    WaveRig rig(0xB3);
    const Bytes score = Score({Tick(0), Chord(0), Chord(0), End()});
    rig.engine.PlayScore(score.data(), static_cast<std::uint16_t>(score.size()), [&](const synth::ChordPlayed&) {
        rig.engine.bus().port61().Write(0x45);
    });
    const Bytes w = rig.writes();
    ASSERT_EQ(w.size(), 2 * 111u * 8 + 1);
    EXPECT_EQ(w[0], 0xB3);
    EXPECT_EQ(w[7], 0xB1);
    EXPECT_EQ(w[888], 0x47);
    EXPECT_EQ(w[895], 0x45);
    EXPECT_EQ(w.back(), 0x44);  // the end: gate and data cleared
}

}  // namespace

// The built-in tunes played with their own engines on the virtual PC:
// chord and sample totals, and the library's Play reaching the same end.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "music/music.hpp"
#include "pc/level_counter.hpp"
#include "pc/machine.hpp"
#include "tunes/tunes.hpp"
#include "synth/timeline.hpp"

namespace {

// The expected result for one built-in tune. The samples field counts whole samples, not port
// writes, so the figures don't depend on how many writes an engine makes per sample.
struct Totals {
    const char* tune;
    std::uint64_t chords, samples;
};

template <class M>
void CheckTotals(const tunes::Tune& tune, const Totals& want) {
    auto music = std::make_unique<music::Music>();
    tune.build(*music);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(music->score().events.data());

    // The clock advances once per port write, so n turns clock differences into samples. It is
    // also the number of distinct levels tallied, 0 to n - 1.
    constexpr unsigned n = M::Synth::Traits::WritesPerSample;
    pc::LevelCounter counter(n);
    M machine(counter);
    std::uint64_t chords = 0, samples = 0, start = 0;
    std::vector<std::uint64_t> levels(n, 0);
    std::vector<std::uint64_t> played;
    machine.synth().PlayScore(bytes, music::ScoreBytes, [&](const synth::ChordPlayed&) {
        // The callback runs after each chord, so the clock since start covers that chord alone.
        // WaveSynth's closing port write comes after the last callback and so enters no chord's
        // samples.
        const std::uint64_t s = (machine.clock() - start) / n;
        const std::vector<std::uint64_t> l = counter.TakeLevels(s);
        for (unsigned k = 0; k < n; ++k) levels[k] += l[k];
        samples += s;
        played.push_back(s);
        start = machine.clock();
        ++chords;
    });
    machine.Finish();
    EXPECT_EQ(chords, want.chords) << want.tune;
    EXPECT_EQ(samples, want.samples) << want.tune;
    // Each sample must land in exactly one level's tally; a lost or doubly counted sample breaks
    // this sum.
    EXPECT_EQ(std::accumulate(levels.begin(), levels.end(), std::uint64_t{0}), samples) << want.tune;
    EXPECT_EQ(counter.malformed(), 0u) << want.tune;
    EXPECT_EQ(machine.pc().port61().Read() & 0x03, 0) << want.tune;  // gate and data off at the end

    // The timeline foretells every chord's length without playing it.
    const synth::Timeline timeline = synth::MakeTimeline(M::Synth::Traits::Kind, bytes, music::ScoreBytes);
    ASSERT_EQ(timeline.chords.size(), played.size()) << want.tune;
    for (std::size_t i = 0; i < played.size(); ++i) ASSERT_EQ(timeline.chords[i].samples, played[i]) << i;
    EXPECT_EQ(timeline.totalSamples, samples) << want.tune;
    // Sample positions run from 0 to samples - 1: the total itself is already past the last chord.
    EXPECT_EQ(timeline.At(samples), nullptr);
    EXPECT_EQ(timeline.At(samples - 1), &timeline.chords.back());

    // The library's Play drives the same play through the engine interface.
    pc::LevelCounter again(n);
    M other(again);
    music::Music viaLibrary(other.engine());
    tune.build(viaLibrary);
    viaLibrary.Play();
    // Equal clocks mean that both plays made the same number of port writes.
    EXPECT_EQ(other.clock(), machine.clock()) << want.tune;
}

TEST(TuneTotals, BuiltInTunesWithTheirOwnEngines) {
    // WaveSynth plays 111 samples per inner pass and PulseSynth 150 per tick, so the totals are
    // multiples: solo is 150 * 79,680, trio 111 * 54,918.
    const Totals all[] = {
        {"solo", 655, 11'952'000},
        {"duet", 276, 8'064'000},
        {"trio", 486, 6'095'898},
    };
    for (const Totals& want : all) {
        const tunes::Tune* tune = tunes::FindTune(want.tune);
        ASSERT_NE(tune, nullptr) << want.tune;
        // The tune names its engine at run time but CheckTotals needs the machine as a type, hence
        // the branch.
        if (tune->engine == synth::EngineKind::Wave) CheckTotals<pc::WaveMachine>(*tune, want);
        else CheckTotals<pc::PulseMachine>(*tune, want);
    }
}

}  // namespace

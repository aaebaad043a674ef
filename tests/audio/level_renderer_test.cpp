// The level-change renderer against the edge renderer on short streams:
// the same runs of levels, given as level changes to one and as the edges
// they stand for to the other, give the same output within -120 dB (rms of
// the difference relative to the signal's), and exactly as many samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "audio/basic_sinks.hpp"
#include "audio/blep_renderer.hpp"
#include "audio/level_renderer.hpp"
#include "audio/level_shaper.hpp"
#include "audio/output_shaper.hpp"
#include "tests/support/sample_compare.hpp"

namespace {

using audio::SpeakerModel;
using synth::LevelChange;

// How the stream ends, relative to the engine sample it ends in.
enum class End {
    OnSample,      // at an engine sample's start
    AfterFall,     // inside a sounding sample, after its fall: both its edges count
    BeforeFall,    // inside a sounding sample, between its rise and its fall: held on
    InSilence,     // inside a run of level 0
};

struct Case {
    const char* name;
    double slotsPerSecond;
    unsigned writes;  // slots per engine sample
    int rate;
    SpeakerModel model;
    End end;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Stream {
    std::vector<LevelChange> changes;  // before the end
    std::vector<pc::SpeakerEdge> edges;
    std::uint64_t end = 0;
};

// Random runs of levels (whole engine samples), now and then a gap of a few
// slots at level 0 that moves the sample grid, as the wave engine's
// clearing write does; then the end.
Stream RandomStream(std::minstd_rand& rng, unsigned n, End end) {
    Stream s;
    std::uint64_t slot = 0;
    std::uint8_t level = 0;
    const auto change = [&](std::uint8_t to) {
        if (to == level) return;
        level = to;
        s.changes.push_back({slot, to});
    };
    const int runs = 200;
    for (int r = 0; r < runs; ++r) {
        if (rng() % 20 == 0) {
            change(0);
            slot += 1 + rng() % (2 * n);
            continue;
        }
        change(static_cast<std::uint8_t>(rng() % n));
        const std::uint64_t samples = 1 + rng() % (rng() % 4 == 0 ? 3000 : 40);
        for (std::uint64_t k = 0; k < samples; ++k, slot += n) {
            if (level == 0) continue;
            s.edges.push_back({slot, 1});
            s.edges.push_back({slot + level, 0});
        }
    }
    // The last run, in which the stream ends.
    const auto last = static_cast<std::uint8_t>(end == End::InSilence ? 0 : 1 + rng() % (n - 1));
    change(last);
    const std::uint64_t start = slot + n * (rng() % 50);
    for (; slot < start; slot += n) {
        if (last == 0) continue;
        s.edges.push_back({slot, 1});
        s.edges.push_back({slot + last, 0});
    }
    switch (end) {
        case End::OnSample: s.end = start; break;
        case End::AfterFall: s.end = start + last + 1 + rng() % (n - last); break;
        case End::BeforeFall: s.end = start + 1 + rng() % last; break;
        case End::InSilence: s.end = start + 1 + rng() % n; break;
    }
    if (last != 0 && s.end > start) {
        s.edges.push_back({start, 1});
        if (start + last < s.end) s.edges.push_back({start + last, 0});
    }
    return s;
}

// Random streams of the case, given to both renderers.
void ExpectLevelsMatchEdges(const Case& c, int rounds) {
    std::minstd_rand rng(12345);
    for (int round = 0; round < rounds; ++round) {
        const Stream s = RandomStream(rng, c.writes, c.end);
        audio::MemorySink edgeSink(c.rate);
        audio::BlepRenderer edges(c.slotsPerSecond, edgeSink, {c.model});
        edges.Consume(s.edges, s.end);
        edges.Finish(s.end);

        // The changes in blocks, each `now` somewhere after its last change
        // (inside a sample or not), as the cut and the engines hand them on.
        audio::MemorySink levelSink(c.rate);
        audio::LevelRenderer levels(c.slotsPerSecond, c.writes, levelSink, {c.model});
        std::size_t i = 0;
        while (i < s.changes.size()) {
            const std::size_t n = std::min<std::size_t>(s.changes.size() - i, 1 + rng() % 7);
            const std::uint64_t next = i + n < s.changes.size() ? s.changes[i + n].slot : s.end;
            const std::uint64_t last = s.changes[i + n - 1].slot;
            const std::uint64_t now = last + (next > last ? rng() % (next - last + 1) : 0);
            levels.Consume(std::span(s.changes).subspan(i, n), now);
            i += n;
        }
        levels.Finish(s.end);

        const auto& a = edgeSink.samples();
        const auto& b = levelSink.samples();
        ASSERT_EQ(a.size(), b.size()) << c.name << ", round " << round;
        ASSERT_GT(a.size(), 1000u);
        EXPECT_LT(support::DifferenceDb(a, b), -120.0) << c.name << ", round " << round;
        EXPECT_EQ(b.back(), 0.0f);  // at rest at the end, as the edge renderer
    }
}

class LevelRendererMatches : public testing::TestWithParam<Case> {};

TEST_P(LevelRendererMatches, TheEdgeRenderer) { ExpectLevelsMatchEdges(GetParam(), 8); }

constexpr double Pulse = 432000, Wave = 576000;
INSTANTIATE_TEST_SUITE_P(
    , LevelRendererMatches,
    testing::Values(Case{"pulse_48k_flat_on_sample", Pulse, 4, 48000, SpeakerModel::Flat, End::OnSample},
                    Case{"pulse_48k_pc_after_fall", Pulse, 4, 48000, SpeakerModel::Pc, End::AfterFall},
                    Case{"pulse_48k_flat_before_fall", Pulse, 4, 48000, SpeakerModel::Flat, End::BeforeFall},
                    Case{"wave_48k_pc_in_silence", Wave, 8, 48000, SpeakerModel::Pc, End::InSilence},
                    Case{"wave_48k_flat_before_fall", Wave, 8, 48000, SpeakerModel::Flat, End::BeforeFall},
                    Case{"pulse_44k1_pc_before_fall", Pulse, 4, 44100, SpeakerModel::Pc, End::BeforeFall},
                    Case{"wave_44k1_flat_after_fall", Wave, 8, 44100, SpeakerModel::Flat, End::AfterFall},
                    Case{"wave_44k1_pc_on_sample", Wave, 8, 44100, SpeakerModel::Pc, End::OnSample},
                    Case{"pulse_speed_1_5_96k_flat_before_fall", Pulse * 1.5, 4, 96000, SpeakerModel::Flat,
                         End::BeforeFall},
                    Case{"wave_speed_0_5_22k05_pc_after_fall", Wave * 0.5, 8, 22050, SpeakerModel::Pc,
                         End::AfterFall}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The shaper's long blocks run as stretches side by side; the output is
// OutputShaper's, but for rounding, whatever the block sizes.
TEST(LevelShaper, ShapesAsOutputShaper) {
    std::minstd_rand rng(99);
    for (const SpeakerModel model : {SpeakerModel::Pc, SpeakerModel::Flat}) {
        for (const int rate : {48000, 44100, 8000}) {
            std::vector<float> input(200000);
            float level = 0;
            for (float& x : input) {
                if (rng() % 40 == 0) level = static_cast<float>(rng() % 8) / 8.0f;
                x = level + static_cast<float>(rng() % 1000) * 1e-5f;
            }
            std::vector<float> want = input, got = input;
            audio::OutputShaper reference(model, rate, 0, 480);
            audio::LevelShaper shaper(model, rate, 480);
            reference.Process(want.data(), want.size(), 0);
            for (std::size_t i = 0; i < got.size();) {
                const std::size_t n = std::min<std::size_t>(got.size() - i, rng() % 3 == 0 ? rng() % 100 : rng() % 60000);
                shaper.Process(got.data() + i, n, i);
                i += n;
            }
            EXPECT_LT(support::DifferenceDb(want, got), -130.0) << rate;
        }
    }
}

// A process keeps a grid's tables for its next renders, by the grid and
// the kernel's shape: 9 slots per sample at 48 kHz and at 44.1 kHz (speed
// 0.91875) are one grid with two shapes of the kernel.
TEST(LevelRenderer, KeepsTheTablesOfEachGridAndKernelApart) {
    const Case at48{"pulse_48k", Pulse, 4, 48000, SpeakerModel::Flat, End::AfterFall};
    const Case at44{"pulse_speed_0_91875_44k1", Pulse * 0.91875, 4, 44100, SpeakerModel::Flat, End::AfterFall};
    for (const Case& c : {at48, at44, at48, at44}) ExpectLevelsMatchEdges(c, 2);
}

TEST(LevelRenderer, TakesOnlyExactGrids) {
    EXPECT_TRUE(audio::LevelRenderer::ExactGrid(Pulse, 48000));
    EXPECT_TRUE(audio::LevelRenderer::ExactGrid(Wave, 44100));
    EXPECT_FALSE(audio::LevelRenderer::ExactGrid(Pulse * 1.0007, 48000));
    audio::MemorySink sink(48000);
    EXPECT_THROW(audio::LevelRenderer(Pulse * 1.0007, 4, sink), std::invalid_argument);
}

}  // namespace

// A tune through the whole path: library, engine, virtual PC, renderer, sink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "music/music.hpp"
#include "audio/basic_sinks.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"
#include "tests/support/sample_compare.hpp"

namespace {

using support::Peak;

constexpr int Rate = 48000;
constexpr std::size_t Release = 480;  // the end's fade: 10 ms

struct Played {
    std::vector<float> samples;
    player::Ending ending;
    bool finished;  // whether PlayOn completed the sink
};

Played Play(const char* name, const player::PlaySettings& settings) {
    const tunes::Tune& tune = *tunes::FindTune(name);
    audio::MemorySink sink(Rate);
    const player::Ending ending = player::PlayOn(settings, sink, [&](music::Engine& engine) {
        auto music = std::make_unique<music::Music>(engine);
        tune.build(*music);
        music->Play();
    });
    return {sink.samples(), ending, sink.finished()};
}

std::vector<float> Render(const char* name, const player::PlaySettings& settings) {
    Played p = Play(name, settings);
    EXPECT_TRUE(p.finished);
    return std::move(p.samples);
}

// The largest step from one sample to the next.
float LargestStep(std::span<const float> samples) {
    float step = 0;
    for (std::size_t j = 1; j < samples.size(); ++j) step = std::max(step, std::fabs(samples[j] - samples[j - 1]));
    return step;
}

TEST(Player, ATuneRenderedTwiceGivesTheSameSamples) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Wave;
    settings.endSeconds = 2.0;
    const std::vector<float> first = Render("trio", settings);
    EXPECT_GT(Peak(first), 0.1f);
    EXPECT_EQ(first, Render("trio", settings));
}

struct EndTimeCase {
    const char* name;
    const char* tune;
    synth::EngineKind engine;
    double seconds;
};
void PrintTo(const EndTimeCase& c, std::ostream* os) { *os << c.name; }

class EndTime : public ::testing::TestWithParam<EndTimeCase> {};

TEST_P(EndTime, CutsTheSoundExactlyThereAndEndsAtRest) {
    const EndTimeCase& c = GetParam();
    player::PlaySettings settings;
    settings.engine = c.engine;
    settings.endSeconds = c.seconds;
    const Played p = Play(c.tune, settings);
    EXPECT_EQ(p.ending, player::Ending::EndTime);
    EXPECT_TRUE(p.finished);
    ASSERT_EQ(p.samples.size(), static_cast<std::size_t>(std::llround(c.seconds * Rate)));
    if (p.samples.empty()) return;
    EXPECT_EQ(p.samples.back(), 0.0f);
    // The notes sounding at the cut fade out: no step at the end is larger
    // than the music's own.
    const std::span<const float> all(p.samples);
    if (all.size() > 2 * Release) {
        EXPECT_LE(LargestStep(all.last(Release)), LargestStep(all.first(all.size() - Release)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cuts, EndTime,
                         ::testing::Values(EndTimeCase{"atTheStart", "solo", synth::EngineKind::Pulse, 0.0},
                                           EndTimeCase{"withinTheFade", "solo", synth::EngineKind::Pulse, 0.004},
                                           EndTimeCase{"halfASecond", "solo", synth::EngineKind::Pulse, 0.5},
                                           EndTimeCase{"midNote", "solo", synth::EngineKind::Pulse, 1.25},
                                           EndTimeCase{"waveMidChord", "trio", synth::EngineKind::Wave, 2.3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Player, AnEndTimePastTheTuneEndsWithTheTune) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Pulse;
    settings.speed = 8.0;
    const std::vector<float> whole = Render("duet", settings);
    settings.endSeconds = 1000.0;
    const Played p = Play("duet", settings);
    EXPECT_EQ(p.ending, player::Ending::TuneEnd);
    EXPECT_GT(Peak(whole), 0.1f);
    EXPECT_EQ(p.samples, whole);
}

TEST(Player, TrioEndsWithoutAThump) {
    // Its last chord holds the speaker at 5/8 of the time on, and the final
    // write drops it: the pc model's high-pass would make that a thump.
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Wave;
    const std::vector<float> y = Render("trio", settings);
    const std::span<const float> all(y);
    EXPECT_GT(Peak(all.first(48000)), 0.1f);
    EXPECT_LT(Peak(all.last(Rate / 10)), 1e-4f);  // the last 0.1 s: below -80 dBFS
    EXPECT_EQ(y.back(), 0.0f);
}

TEST(Player, SpeedScalesTheLength) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Pulse;
    settings.model = audio::SpeakerModel::Flat;
    settings.endSeconds = 1.0;
    const auto normal = Render("duet", settings);
    settings.speed = 2.0;
    const auto fast = Render("duet", settings);
    EXPECT_GT(Peak(normal), 0.1f);
    EXPECT_GT(Peak(fast), 0.1f);
    EXPECT_EQ(normal.size(), fast.size());  // the same second of sound...
    settings.endSeconds.reset();
    settings.speed = 4.0;
    const double whole = double(Render("duet", settings).size()) / Rate;
    EXPECT_NEAR(whole, 74.667 / 4, 0.001);  // ...but the whole tune in a quarter of the time
}

TEST(Player, AStopEndsTheSoundWhereItIsWithTheFadeAndLeavesTheSinkOpen) {
    // A stop asked for once half a second has reached the sink.
    const tunes::Tune& solo = *tunes::FindTune("solo");
    const auto build = [&](music::Engine& engine) {
        auto music = std::make_unique<music::Music>(engine);
        solo.build(*music);
        music->Play();
    };
    audio::MemorySink sink(Rate);
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Pulse;
    settings.stopRequested = [&] { return sink.samples().size() >= Rate / 2; };
    EXPECT_EQ(player::PlayOn(settings, sink, build), player::Ending::Stopped);
    EXPECT_FALSE(sink.finished());  // the caller plays it out or drops it
    const std::span<const float> all(sink.samples());
    // Where it stopped: what had reached the sink, the samples the renderer
    // held back, and at most one step of 20 ms.
    EXPECT_GE(all.size(), std::size_t{Rate / 2});
    EXPECT_LE(all.size(), std::size_t{Rate / 2 + Release + 16 + Rate / 50 + 1});
    EXPECT_EQ(all.back(), 0.0f);
    EXPECT_GT(Peak(all.first(Rate / 4)), 0.01f);
    EXPECT_LE(LargestStep(all.last(Release)), LargestStep(all.first(all.size() - Release)));

    // Until the fade the samples are those of a play without a stop.
    settings.stopRequested = nullptr;
    settings.endSeconds = 1.0;
    const std::vector<float> plain = Render("solo", settings);
    EXPECT_TRUE(std::equal(all.begin(), all.end() - Release, plain.begin()));
}

TEST(Player, AStopRequestPassesThroughAndLeavesNothingFinished) {
    player::PlaySettings settings;
    audio::MemorySink sink(Rate);
    sink.RequestStop();
    EXPECT_THROW(player::PlayOn(settings, sink, [](music::Engine& engine) {
                     const std::uint8_t score[] = {0xFE, 0x78, 0x00, 0x3A, 0, 0, 0xFF, 0, 0};
                     engine.PlayScore(score, sizeof score);
                 }),
                 audio::PlaybackStopped);
    EXPECT_FALSE(sink.finished());
}

}  // namespace

// A tune through the whole path: library, engine, virtual PC, renderer, sink.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "music/music.hpp"
#include "audio/basic_sinks.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"

namespace {

constexpr int Rate = 48000;

std::vector<float> Render(const char* name, player::PlaySettings settings) {
    const tunes::Tune& tune = *tunes::FindTune(name);
    audio::MemorySink sink(Rate);
    player::PlayOn(settings, sink, [&](music::Engine& engine) {
        auto music = std::make_unique<music::Music>(engine);
        tune.build(*music);
        music->Play();
    });
    EXPECT_TRUE(sink.finished());
    return sink.samples();
}

TEST(Player, ATuneRenderedTwiceGivesTheSameSamples) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Wave;
    settings.endSeconds = 2.0;
    const std::vector<float> first = Render("trio", settings);
    EXPECT_EQ(first, Render("trio", settings));
}

TEST(Player, EndTimeCutsTheSoundThereAndEndsAtRest) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Pulse;
    for (double seconds : {0.0, 0.5, 1.25}) {
        settings.endSeconds = seconds;
        const std::vector<float> samples = Render("solo", settings);
        // The cut, then at most the renderer's settling and its short release.
        const double heard = double(samples.size()) / Rate;
        EXPECT_GE(heard, seconds) << seconds;
        EXPECT_LT(heard, seconds + 0.02) << seconds;
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.back(), 0.0f) << seconds;
    }
}

TEST(Player, SpeedScalesTheLength) {
    player::PlaySettings settings;
    settings.engine = synth::EngineKind::Pulse;
    settings.model = audio::SpeakerModel::Flat;
    settings.endSeconds = 1.0;
    const auto normal = Render("duet", settings);
    settings.speed = 2.0;
    const auto fast = Render("duet", settings);
    EXPECT_EQ(normal.size(), fast.size());  // the same second of sound...
    settings.endSeconds.reset();
    settings.speed = 4.0;
    const double whole = double(Render("duet", settings).size()) / Rate;
    EXPECT_NEAR(whole, 74.7 / 4, 0.05);  // ...but the whole tune in a quarter of the time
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

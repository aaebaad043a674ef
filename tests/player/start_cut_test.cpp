// A start inside the tune sounds as that part of the whole render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>

#include "audio/basic_sinks.hpp"
#include "music/music.hpp"
#include "player/level_sink.hpp"
#include "player/play.hpp"
#include "player/start_cut.hpp"
#include "tunes/tunes.hpp"

namespace {

// Takes settings by value, so the caller can reuse its own copy for a second render with only the
// start time changed. The name must be one FindTune knows, as its result is dereferenced at once.
std::vector<float> Render(const char* name, player::PlaySettings settings, int rate) {
    const tunes::Tune& tune = *tunes::FindTune(name);
    settings.engine = tune.engine;
    settings.fromLevels = false;
    audio::MemorySink sink(rate);
    player::PlayOn(settings, sink, [&](music::Engine& engine) {
        auto music = std::make_unique<music::Music>(engine);
        tune.build(*music);
        music->Play();
    });
    return sink.samples();
}

struct StartCase {
    const char* name;
    const char* tune;
    double seconds;
    int rate;
    audio::SpeakerModel model;
    double speed;
    // The largest difference found, rounded up: none where samples fall on
    // slots; at speeds where none does, 3.5e-6 (1/3) and 4e-8 (0.7071).
    float tolerance;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartTime : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTime, EqualsTheWholeRenderFromThere) {
    const StartCase& c = GetParam();
    player::PlaySettings settings;
    settings.model = c.model;
    settings.speed = c.speed;
    // The end stays put while the start moves, so both renders stop at the same moment and the
    // part covers the last three seconds. For soloPc, the whole runs to 23.37 s and the part from
    // 20.37 s.
    settings.endSeconds = c.seconds + 3;
    const std::vector<float> whole = Render(c.tune, settings, c.rate);
    settings.startSeconds = c.seconds;
    const std::vector<float> part = Render(c.tune, settings, c.rate);
    // Rounds because the product of two doubles can land just under the whole sample it stands
    // for, and truncation would then compare everything one sample off.
    const auto from = static_cast<std::size_t>(std::llround(c.seconds * c.rate));
    // Must stop the test on a mismatch: the loop below reads whole[from + i] for every sample of
    // the part.
    ASSERT_EQ(part.size(), whole.size() - from);
    float worst = 0;
    for (std::size_t i = 0; i < part.size(); ++i) worst = std::max(worst, std::fabs(part[i] - whole[from + i]));
    EXPECT_LE(worst, c.tolerance);
}

using audio::SpeakerModel;
// withinTheWarmUp starts at sample 2400, earlier than the 4800 warm-up samples that the plan test
// below expects at this rate, so a full warm-up has no room before it. Cases at speed 1.0 must
// match bit for bit; the two odd speeds get a small tolerance.
INSTANTIATE_TEST_SUITE_P(
    Starts, StartTime,
    ::testing::Values(StartCase{"soloPc", "solo", 20.37, 48000, SpeakerModel::Pc, 1.0, 0.0f},
                      StartCase{"trioPc", "trio", 31.5, 48000, SpeakerModel::Pc, 1.0, 0.0f},
                      StartCase{"duetFlat", "duet", 12.25, 48000, SpeakerModel::Flat, 1.0, 0.0f},
                      StartCase{"trio44k", "trio", 7.1, 44100, SpeakerModel::Pc, 1.0, 0.0f},
                      StartCase{"withinTheWarmUp", "solo", 0.05, 48000, SpeakerModel::Pc, 1.0, 0.0f},
                      StartCase{"oddSpeed", "duet", 9.9, 48000, SpeakerModel::Pc, 1.0 / 3, 1e-5f},
                      StartCase{"anotherOddSpeed", "solo", 22.2, 48000, SpeakerModel::Pc, 0.7071, 1e-6f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartTime, PlansTheWarmUpOnTheSampleGrid) {
    // 432000 slots a second at 48 kHz: 9 slots a sample, every sample on a slot.
    const player::StartPlan at48 = player::PlanStart(10.0, 432000, 48000);
    EXPECT_EQ(at48.skipSamples, 4800u);
    // Ten seconds is sample 480000, so the warm-up begins at sample 475200, which is slot 4276800.
    EXPECT_EQ(at48.warmSlot, (480000u - 4800u) * 9);
    // At 44.1 kHz a sample falls on a slot every 49 samples.
    const player::StartPlan at44 = player::PlanStart(10.0, 432000, 44100);
    // 432000 / 44100 reduces to 480 / 49, so the warm-up has to begin on a multiple of 49 samples
    // to begin on a whole slot.
    EXPECT_EQ((441000u - at44.skipSamples) % 49, 0u);
    EXPECT_GE(at44.skipSamples, 4410u);
    // The division is exact thanks to the check above. A skip of 4410 samples would give 436590 /
    // 49 * 480 = 4276800, the same slot as at 48 kHz.
    EXPECT_EQ(at44.warmSlot, (441000u - at44.skipSamples) / 49 * 480);
}

TEST(LevelSink, GainsAndFadesToSilence) {
    audio::MemorySink memory(1000);
    // 20 * log10(2) dB doubles the amplitude, so the input of 0.25 should come out as 0.5 until
    // the fade takes over the last 10 of the 100 samples.
    player::LevelSink level(memory, {.gainDb = 20 * std::log10(2.0), .totalSamples = 100, .fadeSamples = 10});
    const std::vector<float> ones(100, 0.25f);
    // Uneven pieces check that the position carries over from one Write to the next: sample 90,
    // where the fade begins, is the 54th sample of the second piece.
    level.Write(std::span(ones).first(37));
    level.Write(std::span(ones).subspan(37));
    const std::vector<float>& y = memory.samples();
    ASSERT_EQ(y.size(), 100u);
    for (std::size_t i = 0; i < 90; ++i) ASSERT_FLOAT_EQ(y[i], 0.5f) << i;
    for (std::size_t i = 90; i < 99; ++i) EXPECT_LT(y[i + 1], y[i]) << i;
    EXPECT_EQ(y[99], 0.0f);
    // The fade has to start gently: one that lost a tenth of the level at each sample would
    // already be at 0.45 here.
    EXPECT_GT(y[90], 0.48f);
}

}  // namespace

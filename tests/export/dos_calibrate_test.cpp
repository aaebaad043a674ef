// --calibrate: the program measures its own chord against PIT channel 2
// before it plays, and stretches its slot delay so that the tune plays at
// the default rate (times the speed) where the CPU is fast enough. The
// emulated PC runs a given number of instructions per second, so the rate
// the program reaches can be read off its instruction counts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "export/dos_program.hpp"
#include "music/music.hpp"
#include "synth/engines.hpp"
#include "tests/export/dos_machine.hpp"
#include "tunes/tunes.hpp"

namespace {

using synth::EngineKind;

// A short tune of two voices, at a small tick length.
std::vector<std::uint8_t> Events(const music::Music& music) {
    const auto bytes = exports::dos::EventBytes(music.score());
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<music::Music> ShortTune() {
    auto music = std::make_unique<music::Music>();
    music->Voice1("CDEFGABuC", 10);
    music->Voice2("EFGABuCDE", 10);
    music->SetTickLength(4);
    return music;
}

// The samples per second of the chords after the calibration.
double Rate(const exporttest::DosRun& run, EngineKind kind, double instructionsPerSecond) {
    std::uint64_t instructions = 0, writes = 0;
    for (std::size_t i = run.chordsBeforeScreen; i < run.chords.size(); ++i) {
        instructions += run.chords[i].instructions;
        writes += run.chords[i].writes;
    }
    const double samples = double(writes) / synth::Describe(kind).writesPerSample;
    return samples * instructionsPerSecond / double(instructions);
}

struct CalibrateCase {
    EngineKind engine;
    double speed;
};

class Calibrated : public ::testing::TestWithParam<CalibrateCase> {};

TEST_P(Calibrated, PlaysAtTheTargetRateOnAFastPc) {
    const auto [kind, speed] = GetParam();
    const auto music = ShortTune();
    const auto program = exports::dos::BuildProgram({kind, true, speed}, Events(*music));
    exporttest::DosRunOptions options;
    options.instructionsPerSecond = 400e6;
    const exporttest::DosRun run = exporttest::RunDosProgram(program.bytes, options);
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(run.exitCode, 0);
    const double target = synth::Describe(kind).samplesPerSecond * speed;
    EXPECT_EQ(run.screen, "Calibrated to " + std::to_string(std::lround(target)) + " samples per second\r\n");
    EXPECT_NEAR(Rate(run, kind, options.instructionsPerSecond), target, target * 0.005);

    // After the measure, the same port stream as without it (PulseSynth's
    // start-up read comes before the measure).
    auto expected = exporttest::EngineStream(kind, music->score()).ops();
    if (kind == EngineKind::Pulse) expected.erase(expected.begin());
    const std::vector<exporttest::StreamOp> played(run.stream.ops().begin() + std::ptrdiff_t(run.opsBeforeScreen),
                                                   run.stream.ops().end());
    EXPECT_EQ(exporttest::FirstDifference(expected, played), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, Calibrated,
                         ::testing::Values(CalibrateCase{EngineKind::Wave, 1.0}, CalibrateCase{EngineKind::Pulse, 1.0},
                                           CalibrateCase{EngineKind::Pulse, 0.5}, CalibrateCase{EngineKind::Wave, 2.0}),
                         [](const auto& info) {
                             return std::string(synth::Describe(info.param.engine).name) + "_speed" +
                                    std::to_string(int(info.param.speed * 10));
                         });

TEST(Calibrate, ASlowPcSaysSoAndPlaysAtItsOwnSpeed) {
    for (EngineKind kind : {EngineKind::Wave, EngineKind::Pulse}) {
        const auto music = ShortTune();
        const auto events = Events(*music);
        exporttest::DosRunOptions options;
        options.instructionsPerSecond = 2e6;
        const auto run = exporttest::RunDosProgram(exports::dos::BuildProgram({kind, true, 1.0}, events).bytes, options);
        ASSERT_EQ(run.fault, "");
        const std::string rate = std::to_string(synth::Describe(kind).samplesPerSecond);
        EXPECT_EQ(run.screen, "This PC is too slow for " + rate + " samples per second\r\n");
        // The chords cost what they cost without the option.
        const auto plain = exporttest::RunDosProgram(exports::dos::BuildProgram({kind}, events).bytes, options);
        ASSERT_EQ(run.chords.size() - run.chordsBeforeScreen, plain.chords.size());
        for (std::size_t i = 0; i < plain.chords.size(); ++i)
            EXPECT_EQ(run.chords[run.chordsBeforeScreen + i].instructions, plain.chords[i].instructions);
    }
}

TEST(Calibrate, WithoutTheOptionNothingIsPrintedAndNoTimerIsRead) {
    const auto music = ShortTune();
    exporttest::DosRunOptions options;
    options.timer = false;  // any access to the PIT is a fault
    const auto run =
        exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Pulse}, Events(*music)).bytes, options);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.screen, "");
    EXPECT_EQ(run.chordsBeforeScreen, 0u);
}

}  // namespace

// --calibrate: the program measures its own chord against PIT channel 2
// before it plays, and sets its waits so that the tune plays at the default
// rate (times the speed): longer on a fast PC, shorter on a slow one, down
// to none, and where that is too slow it says which rate it reaches. The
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

std::vector<std::uint8_t> Events(const music::Music& music) {
    const auto bytes = exports::dos::EventBytes(music.score());
    return {bytes.begin(), bytes.end()};
}

// A short tune of two voices. The calibration sets what a sample costs; a
// WaveSynth pass (tick length + 1 samples) adds 3 instructions of its own,
// so its tune has long passes (tick 100: 0.1%), as real tunes have.
std::unique_ptr<music::Music> ShortTune(EngineKind kind) {
    auto music = std::make_unique<music::Music>();
    if (kind == EngineKind::Wave) {
        music->Voice1("CEGuC", 10);
        music->Voice2("EGuCE", 10);
        music->SetTickLength(100);
    } else {
        music->Voice1("CDEFGABuC", 10);
        music->Voice2("EFGABuCDE", 10);
        music->SetTickLength(4);
    }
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

// The instructions a second at which the program without --calibrate plays
// at the engine's rate: its chords' instructions per sample times the rate.
double NominalInstructionsPerSecond(EngineKind kind, const std::vector<std::uint8_t>& events) {
    const auto plain = exporttest::RunDosProgram(exports::dos::BuildProgram({kind}, events).bytes);
    return Rate(plain, kind, 1.0) == 0 ? 0 : synth::Describe(kind).samplesPerSecond / Rate(plain, kind, 1.0);
}

// After the measure, the same port stream as without it (PulseSynth's
// start-up read comes before the measure): the waits change, the writes not.
void ExpectTheEngineStream(const exporttest::DosRun& run, EngineKind kind, const music::Score& score) {
    auto expected = exporttest::EngineStream(kind, score).ops();
    if (kind == EngineKind::Pulse) expected.erase(expected.begin());
    const std::vector<exporttest::StreamOp> played(run.stream.ops().begin() + std::ptrdiff_t(run.opsBeforeScreen),
                                                   run.stream.ops().end());
    EXPECT_EQ(exporttest::FirstDifference(expected, played), "");
}

// The number the program printed after `before`.
double PrintedRate(const std::string& screen, const std::string& before) {
    const std::size_t at = screen.find(before);
    return at == std::string::npos ? 0 : std::stod(screen.substr(at + before.size()));
}

struct CalibrateCase {
    EngineKind engine;
    double speed;
    double pc;  // the emulated PC's instructions a second, as a multiple of the nominal
};

class Calibrated : public ::testing::TestWithParam<CalibrateCase> {};

// Faster than nominal the waits grow, slower they shrink (PulseSynth's
// engine waits 8 steps per slot; WaveSynth's not at all), down to none.
TEST_P(Calibrated, PlaysAtTheTargetRate) {
    const auto [kind, speed, pc] = GetParam();
    const auto music = ShortTune(kind);
    const auto events = Events(*music);
    exporttest::DosRunOptions options;
    options.instructionsPerSecond = pc * NominalInstructionsPerSecond(kind, events);
    const auto run = exporttest::RunDosProgram(exports::dos::BuildProgram({kind, true, speed}, events).bytes, options);
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(run.exitCode, 0);
    const double target = synth::Describe(kind).samplesPerSecond * speed;
    EXPECT_EQ(run.screen, "Calibrated to " + std::to_string(std::lround(target)) + " samples per second\r\n");
    EXPECT_NEAR(Rate(run, kind, options.instructionsPerSecond), target, target * 0.005);
    ExpectTheEngineStream(run, kind, music->score());
}

INSTANTIATE_TEST_SUITE_P(
    Engines, Calibrated,
    ::testing::Values(CalibrateCase{EngineKind::Wave, 1.0, 1.2}, CalibrateCase{EngineKind::Wave, 1.0, 2.5},
                      CalibrateCase{EngineKind::Wave, 1.0, 20}, CalibrateCase{EngineKind::Wave, 2.0, 30},
                      CalibrateCase{EngineKind::Pulse, 1.0, 0.45}, CalibrateCase{EngineKind::Pulse, 1.0, 0.7},
                      CalibrateCase{EngineKind::Pulse, 1.0, 1.0}, CalibrateCase{EngineKind::Pulse, 1.0, 1.3},
                      CalibrateCase{EngineKind::Pulse, 1.0, 45}, CalibrateCase{EngineKind::Pulse, 0.5, 45}),
    [](const auto& info) {
        return std::string(synth::Describe(info.param.engine).name) + "_speed" +
               std::to_string(int(info.param.speed * 10)) + "_pc" + std::to_string(int(info.param.pc * 100));
    });

// Too slow even without a wait: it says so with the rate it reaches, and
// plays without waits (WaveSynth: as without the option).
TEST(Calibrate, ASlowPcSaysWhichRateItReaches) {
    for (auto [kind, pc] : {std::pair{EngineKind::Wave, 0.8}, std::pair{EngineKind::Pulse, 0.3}}) {
        const auto music = ShortTune(kind);
        const auto events = Events(*music);
        exporttest::DosRunOptions options;
        options.instructionsPerSecond = pc * NominalInstructionsPerSecond(kind, events);
        const auto run = exporttest::RunDosProgram(exports::dos::BuildProgram({kind, true, 1.0}, events).bytes, options);
        ASSERT_EQ(run.fault, "");
        const std::string rate = std::to_string(synth::Describe(kind).samplesPerSecond);
        const std::string before = "This PC is too slow for " + rate + " samples per second (it plays ";
        EXPECT_TRUE(run.screen.starts_with(before) && run.screen.ends_with(")\r\n")) << run.screen;
        const double reached = Rate(run, kind, options.instructionsPerSecond);
        EXPECT_NEAR(PrintedRate(run.screen, before), reached, reached * 0.005);
        EXPECT_LT(reached, synth::Describe(kind).samplesPerSecond);
        ExpectTheEngineStream(run, kind, music->score());
        if (kind == EngineKind::Wave) {
            const auto plain = exporttest::RunDosProgram(exports::dos::BuildProgram({kind}, events).bytes, options);
            ASSERT_EQ(run.chords.size() - run.chordsBeforeScreen, plain.chords.size());
            for (std::size_t i = 0; i < plain.chords.size(); ++i)
                EXPECT_EQ(run.chords[run.chordsBeforeScreen + i].instructions, plain.chords[i].instructions);
        } else {
            // PulseSynth's engine waits: without them it plays faster than without the option.
            EXPECT_GT(reached, synth::Describe(kind).samplesPerSecond * pc * 1.5);
        }
    }
}

// So slow that a measuring chord outlasts the timer's count: no rate to say.
TEST(Calibrate, APcTooSlowToMeasureSaysSoWithoutARate) {
    const auto music = ShortTune(EngineKind::Pulse);
    exporttest::DosRunOptions options;
    options.instructionsPerSecond = 100e3;
    const auto run =
        exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Pulse, true, 1.0}, Events(*music)).bytes, options);
    ASSERT_EQ(run.fault, "");
    EXPECT_EQ(run.screen, "This PC is too slow for 108000 samples per second\r\n");
    ExpectTheEngineStream(run, EngineKind::Pulse, music->score());
}

// Just faster than WaveSynth's engine, slower than its shortest tunable
// wait: the nearer of the two, and the rate it reaches.
TEST(Calibrate, BetweenNoWaitAndTheShortestItSaysTheNearestRate) {
    const auto music = ShortTune(EngineKind::Wave);
    const auto events = Events(*music);
    for (double pc : {1.04, 1.12}) {
        exporttest::DosRunOptions options;
        options.instructionsPerSecond = pc * NominalInstructionsPerSecond(EngineKind::Wave, events);
        const auto run =
            exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Wave, true, 1.0}, events).bytes, options);
        ASSERT_EQ(run.fault, "");
        const std::string before = "Calibrated to ";
        EXPECT_TRUE(run.screen.ends_with(" samples per second, the nearest to 72000\r\n")) << run.screen;
        const double reached = Rate(run, EngineKind::Wave, options.instructionsPerSecond);
        EXPECT_NEAR(PrintedRate(run.screen, before), reached, reached * 0.005);
        EXPECT_NEAR(reached, 72000, 72000 * 0.08);
        ExpectTheEngineStream(run, EngineKind::Wave, music->score());
    }
}

TEST(Calibrate, WithoutTheOptionNothingIsPrintedAndNoTimerIsRead) {
    const auto music = ShortTune(EngineKind::Pulse);
    exporttest::DosRunOptions options;
    options.timer = false;  // any access to the PIT is a fault
    const auto run =
        exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Pulse}, Events(*music)).bytes, options);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.screen, "");
    EXPECT_EQ(run.chordsBeforeScreen, 0u);
}

}  // namespace

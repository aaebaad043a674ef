// The DOS programs, run on the emulated PC, write exactly the port stream
// of the C++ engines on the same score: the same reads, the same bytes in
// the same order, interrupts off for exactly each chord, then exit code 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>

#include "export/dos_program.hpp"
#include "export/dos_source.hpp"
#include "music/music.hpp"
#include "synth/pulse_synth.hpp"
#include "synth/wave_synth.hpp"
#include "tests/export/dos_machine.hpp"
#include "tests/export/port_stream.hpp"
#include "tunes/tunes.hpp"

namespace {

using exporttest::DosRun;
using exporttest::EngineStream;
using exporttest::PortStream;
using exports::dos::Container;
using synth::EngineKind;

// A whole event array as the library hands it over: the events, then zeros.
std::vector<std::uint8_t> Padded(std::span<const std::uint8_t> events) {
    // The buffer is sized by the library's limit, since EngineStream gets a bare pointer with no
    // length. std::copy checks no bounds, so events must hold at most music::ScoreBytes bytes.
    std::vector<std::uint8_t> all(music::ScoreBytes, 0);
    std::copy(events.begin(), events.end(), all.begin());
    return all;
}

// Takes a finished run and plays the same events through the C++ engine, with no chord limit, as
// the reference. The fault is compared first, because a run that stopped early also fails the
// checks below it. The counts of chords and writes show the size of a mismatch; FirstDifference,
// empty when the streams agree, tells where it begins.
void ExpectSameAsEngine(EngineKind kind, std::span<const std::uint8_t> events, const DosRun& run) {
    EXPECT_EQ(run.fault, "");
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.screen, "");
    const PortStream expected = EngineStream(kind, Padded(events).data());
    EXPECT_EQ(run.stream.chords(), expected.chords());
    EXPECT_EQ(run.stream.writes(), expected.writes());
    EXPECT_EQ(exporttest::FirstDifference(expected.ops(), run.stream.ops()), "");
}

// ---- The three tunes, whole, at tick length 1, on either engine ----

struct TuneCase {
    std::string_view tune;
    EngineKind engine;
};

class BuiltInTune : public ::testing::TestWithParam<TuneCase> {};

TEST_P(BuiltInTune, PlaysAsTheEngineWouldAtTheSmallestTick) {
    auto music = std::make_unique<music::Music>();
    tunes::FindTune(GetParam().tune)->build(*music);
    // The order matters: the smallest tick is worked out from the finished score, and EventBytes
    // must come after SetTickLength so that the program and the reference engine both get the new
    // tick.
    music->SetTickLength(exporttest::SmallestSafeTick(GetParam().engine, music->score()));
    const auto events = exports::dos::EventBytes(music->score());
    const auto program = exports::dos::BuildProgram({GetParam().engine}, events);
    EXPECT_EQ(program.container, Container::Com);
    ExpectSameAsEngine(GetParam().engine, events, exporttest::RunDosProgram(program.bytes));
}

INSTANTIATE_TEST_SUITE_P(Tunes, BuiltInTune,
                         ::testing::Values(TuneCase{"trio", EngineKind::Wave}, TuneCase{"solo", EngineKind::Pulse},
                                           TuneCase{"duet", EngineKind::Pulse}, TuneCase{"trio", EngineKind::Pulse},
                                           TuneCase{"duet", EngineKind::Wave}),
                         [](const auto& info) {
                             // gtest wants unique names made of letters, digits and underscores.
                             // Trio and duet each appear twice, so the tune alone would not do.
                             return std::string(info.param.tune) + "_" +
                                    std::string(synth::Describe(info.param.engine).name);
                         });

// ---- The deliverables under build/dos, as the build wrote them ----

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, which then shows up as a mismatch
    // against the freshly built program.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Deliverable : public ::testing::TestWithParam<std::string_view> {};

TEST_P(Deliverable, IsTheExportOfItsTuneAndPlaysItsFirstChords) {
    const tunes::Tune& tune = *tunes::FindTune(GetParam());
    std::string file(GetParam());
    // Shifts each letter to upper case, so "trio" becomes "TRIO". This holds for a to z alone; a
    // digit or a hyphen in a tune's name would turn into some other character.
    for (char& c : file) c = static_cast<char>(c - 'a' + 'A');
    const std::vector<std::uint8_t> bytes = ReadFile(std::string(SPEAKER_DOS_DIR) + "/" + file + ".COM");
    auto music = std::make_unique<music::Music>();
    tune.build(*music);
    const auto events = exports::dos::EventBytes(music->score());
    // Compares the file on disk byte for byte with a new export, so a stale build fails here even
    // if it would still play correctly.
    EXPECT_EQ(bytes, exports::dos::BuildProgram({tune.engine}, events).bytes);

    // Three chords at the tune's own tick length: tens of thousands of samples each.
    constexpr std::uint64_t Chords = 3;
    exporttest::DosRunOptions options;
    // The run is cut off before the program exits, so neither exited nor exitCode is checked. The
    // reference below gets the same limit; without it, its longer stream would count as a
    // difference.
    options.stopAfterChords = Chords;
    const DosRun run = exporttest::RunDosProgram(bytes, options);
    EXPECT_EQ(run.fault, "");
    const PortStream expected = EngineStream(tune.engine, Padded(events).data(), Chords);
    EXPECT_EQ(run.stream.chords(), Chords);
    EXPECT_EQ(exporttest::FirstDifference(expected.ops(), run.stream.ops()), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Deliverable, ::testing::Values("trio", "solo", "duet"),
                         [](const auto& info) { return std::string(info.param); });

// ---- Scores no tune makes: every kind of event, odd bytes, odd ticks ----

struct ScoreWriter {
    // Builds a score byte by byte, three to an event, with no check on the values. The bytes stay
    // open to the tests so that one can slip in a stray byte between events.
    std::vector<std::uint8_t> bytes;
    void Event(std::uint8_t a, std::uint8_t b, std::uint8_t c) { bytes.insert(bytes.end(), {a, b, c}); }
    // The length goes low byte first: 300 is 0x012C and is stored as 0x2C, 0x01.
    void Tick(std::uint16_t t) { Event(music::TickEvent, std::uint8_t(t & 0xFF), std::uint8_t(t >> 8)); }
    // Appends the EndEvent and returns a copy, so it may be called on a temporary. A second call
    // would append a second EndEvent.
    std::vector<std::uint8_t> End() {
        Event(music::EndEvent, 0, 0);
        return bytes;
    }
};

// Random chords (all 256 values in bytes 1 and 2, which the engines mask),
// ScaleEvents (a zero divisor among them), TickEvents; tick lengths kept
// small so that a score plays in a few million instructions.
std::vector<std::uint8_t> RandomScore(EngineKind kind, unsigned seed) {
    // The seed alone drives the generator, so the playing test and the assembling test below get
    // the same score for the same case.
    std::mt19937 random(seed);
    // Both ends are included: upTo(3) gives 0, 1, 2 or 3.
    const auto upTo = [&](unsigned n) { return static_cast<unsigned>(random() % (n + 1)); };
    ScoreWriter w;
    const std::uint16_t lowest = kind == EngineKind::Pulse ? 1 : 0;  // PulseSynth's 0 is 65536 passes
    // Follows the tick length the player will have at this point of the score, so that the loop
    // can step in before a chord becomes too long to emulate. It must change with every TickEvent
    // and ScaleEvent written, which is why setTick does both jobs.
    std::uint16_t tick = 100;
    const auto setTick = [&](std::uint16_t t) {
        w.Tick(t);
        tick = t;
    };
    setTick(static_cast<std::uint16_t>(lowest + upTo(3)));
    for (unsigned i = 0, n = 20 + upTo(40); i < n; ++i) {
        // Six equally weighted draws: 0 scales, 1 sets a tick, and 2 to 5 write a chord, so about
        // two events in three are chords.
        switch (upTo(5)) {
            case 0: {
                // The numerator starts at 1 while the divisor may be 0. The two are drawn in
                // separate initializers, so their order is fixed.
                const auto a = static_cast<std::uint8_t>(1 + upTo(254)), b = static_cast<std::uint8_t>(upTo(255));
                w.Event(music::ScaleEvent, a, b);
                // The engines scale differently once values pass 16 bits, so the tracked tick has
                // to use the traits of the engine under test.
                tick = kind == EngineKind::Wave ? synth::ScaleTickLength<synth::WaveTraits>(tick, a, b)
                                                : synth::ScaleTickLength<synth::PulseTraits>(tick, a, b);
                // A scale may take the tick out of the cheap range: 3 * 200 / 50 is 12, so a
                // TickEvent follows at once and no chord plays at 12. The second test matters for
                // PulseSynth alone, where a tick cut down to 0 would mean 65536 passes; for
                // WaveSynth lowest is 0 and nothing is below it.
                if (tick > 4 || tick < lowest) setTick(static_cast<std::uint16_t>(lowest + upTo(3)));
                break;
            }
            case 1: setTick(static_cast<std::uint16_t>(lowest + upTo(4))); break;
            default:
                // The first byte stays within 0 to 63 so that it reads as a chord and not as a
                // control event or a stray byte.
                w.Event(static_cast<std::uint8_t>(upTo(63)), static_cast<std::uint8_t>(upTo(255)),
                        static_cast<std::uint8_t>(upTo(255)));
        }
    }
    return w.End();
}

struct RandomCase {
    EngineKind engine;
    unsigned seed;
};

class RandomScoreTest : public ::testing::TestWithParam<RandomCase> {};

TEST_P(RandomScoreTest, PlaysAsTheEngineWould) {
    const auto events = RandomScore(GetParam().engine, GetParam().seed);
    const auto program = exports::dos::BuildProgram({GetParam().engine}, events);
    ExpectSameAsEngine(GetParam().engine, events, exporttest::RunDosProgram(program.bytes));
}

// Two engines with 12 seeds each make 24 cases, and each case runs in both tests of
// RandomScoreTest.
std::vector<RandomCase> RandomCases() {
    std::vector<RandomCase> cases;
    for (EngineKind kind : {EngineKind::Wave, EngineKind::Pulse})
        for (unsigned seed = 1; seed <= 12; ++seed) cases.push_back({kind, seed});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomScoreTest, ::testing::ValuesIn(RandomCases()), [](const auto& info) {
    return std::string(synth::Describe(info.param.engine).name) + "_" + std::to_string(info.param.seed);
});

// The program's nasm source assembles into its bytes, with --calibrate at
// some speeds too: the player's text and the score's rows (every byte value,
// strays and all) are the program.
std::vector<std::uint8_t> Assembled(const std::string& source, const std::string& name) {
    // The folder's name carries a hash of the build's DOS directory, so that two build trees
    // sharing one temporary folder do not, barring a hash collision, overwrite each other's files.
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("speaker_asm." + std::to_string(std::hash<std::string>{}(SPEAKER_DOS_DIR) % 1000000));
    std::filesystem::create_directories(dir);
    const auto in = dir / (name + ".asm"), out = dir / (name + ".com");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before nasm opens it; a named stream would still hold unwritten text.
    std::ofstream(in, std::ios::binary) << source;
    // The single quotes keep paths with spaces in one piece when the shell splits the command.
    const std::string command = "'" SPEAKER_NASM "' -f bin -o '" + out.string() + "' '" + in.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    // Removes these two files but leaves the folder, which other cases may be using at the same
    // moment.
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return bytes;
}

TEST_P(RandomScoreTest, ItsSourceAssemblesIntoTheProgram) {
    const auto [kind, seed] = GetParam();
    const auto events = RandomScore(kind, seed);
    // The settings vary with the seed: the second is false for seeds 3, 6, 9 and 12, and the third
    // runs from 0.5 to 1.5, for example 0.75 at seed 1 and 1.5 at seed 4. Source and program must
    // be built from the same settings to match.
    const exports::dos::ProgramSettings settings{kind, seed % 3 != 0, 0.5 + 0.25 * (seed % 5)};
    const std::string name = std::string(synth::Describe(kind).name) + std::to_string(seed);
    EXPECT_EQ(Assembled(exports::dos::ProgramSource(settings, events, name + ".asm", "random"), name),
              exports::dos::BuildProgram(settings, events).bytes);
}

// ---- The walk's edges, one score each, on both engines ----

struct EdgeCase {
    std::string_view name;
    // A plain function pointer, which a lambda without captures converts to. The score is built
    // anew whenever a test asks for it.
    std::vector<std::uint8_t> (*score)();
    bool waveOnly = false;  // a PulseSynth chord at tick length 0 is 9.8 million samples
};

const EdgeCase EdgeCases[] = {
    {"EndEventAlone", [] { return ScoreWriter{}.End(); }},
    {"NoTickEventPlaysAt100", [] {
         ScoreWriter w;
         w.Event(0, 0, 0);
         return w.End();
     }},
    {"TruncationAccumulates", [] {  // 7 * 1/3 = 2, then * 3/1 = 6
         // 7 does not divide by 3, so the remainder is lost for good: the chords play at 2 and 6,
         // and a player that worked from the original 7 would reach 7 again.
         ScoreWriter w;
         w.Tick(7);
         w.Event(music::ScaleEvent, 1, 3);
         w.Event(30, 0, 0);
         w.Event(music::ScaleEvent, 3, 1);
         w.Event(30, 0, 0);
         return w.End();
     }},
    {"ProductBeyond16Bits", [] {  // 300 * 255: WaveSynth keeps the low 16 bits
         // The product is 76,500, whose low 16 bits are 10,964. Divided by 250 that gives 43,
         // where the full product would give 306, so a player with the wrong width plays a chord
         // of clearly another length.
         ScoreWriter w;
         w.Tick(300);
         w.Event(music::ScaleEvent, 255, 250);
         w.Event(12, 24, 36);
         return w.End();
     }},
    {"QuotientBeyond16Bits", [] {  // 50000 * 255 / 194 = 65721
         // The product is 12,750,000. Its low 16 bits, 36,016, divided by 194 give 185, and the
         // low 16 bits of the full quotient 65,721 are 185 as well.
         ScoreWriter w;
         w.Tick(50000);
         w.Event(music::ScaleEvent, 255, 194);
         w.Event(1, 2, 3);
         return w.End();
     }},
    {"DivisionByZeroIgnored", [] {
         // On x86 a DIV by zero raises interrupt 0 instead of giving a result, so a player has to
         // test the divisor first. The chord after it should still play at 2.
         ScoreWriter w;
         w.Tick(2);
         w.Event(music::ScaleEvent, 9, 0);
         w.Event(63, 63, 63);
         return w.End();
     }},
    {"HighPitchBytesMasked", [] {
         // Only the low six bits fit the pitch range: 0xC5 leaves 5 and 0xFF leaves 63.
         ScoreWriter w;
         w.Tick(3);
         w.Event(5, 0xC5, 0xFF);
         return w.End();
     }},
    {"StrayFirstByte", [] {  // WaveSynth skips it; PulseSynth stops there
         // A single byte, not a whole event, so the chord after it starts one byte off the grid of
         // three. A player that always stepped by three would read 0x50, 40, 41 as one event.
         ScoreWriter w;
         w.Tick(2);
         w.Event(20, 0, 0);
         w.bytes.push_back(0x50);
         w.Event(40, 41, 0);
         return w.End();
     }},
    {"TickZero", [] {  // 111 samples
         ScoreWriter w;
         w.Tick(0);
         w.Event(44, 0, 0);
         w.Tick(1);
         w.Event(45, 46, 47);
         return w.End();
     }, true},
};

struct EdgeRun {
    // Points into EdgeCases, which lives as long as the program, so the parameter stays valid.
    const EdgeCase* edge;
    EngineKind engine;
};

class EdgeScore : public ::testing::TestWithParam<EdgeRun> {};

TEST_P(EdgeScore, PlaysAsTheEngineWould) {
    const auto events = GetParam().edge->score();
    const auto program = exports::dos::BuildProgram({GetParam().engine}, events);
    ExpectSameAsEngine(GetParam().engine, events, exporttest::RunDosProgram(program.bytes));
}

std::vector<EdgeRun> EdgeRuns() {
    std::vector<EdgeRun> runs;
    // Must loop by reference: the address of a copy would dangle after each turn. Nine cases on
    // two engines, less TickZero on PulseSynth, make 17 runs.
    for (const EdgeCase& e : EdgeCases)
        for (EngineKind kind : {EngineKind::Wave, EngineKind::Pulse})
            if (!e.waveOnly || kind == EngineKind::Wave) runs.push_back({&e, kind});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Scores, EdgeScore, ::testing::ValuesIn(EdgeRuns()), [](const auto& info) {
    return std::string(info.param.edge->name) + "_" + std::string(synth::Describe(info.param.engine).name);
});

TEST(DosPlayer, EndEventAloneWritesAsEachEngineSays) {
    const auto events = ScoreWriter{}.End();
    const DosRun wave = exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Wave}, events).bytes);
    EXPECT_EQ(wave.stream.writes(), 1u);  // gate and data cleared once
    const DosRun pulse = exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Pulse}, events).bytes);
    EXPECT_EQ(pulse.stream.writes(), 0u);
    // ASSERT, not EXPECT, because the next line indexes the first element and must not run on an
    // empty stream.
    ASSERT_EQ(pulse.stream.ops().size(), 1u);  // its start-up read alone
    EXPECT_EQ(pulse.stream.ops()[0].kind, exporttest::StreamOp::Kind::In);
}

// ---- The largest scores, and .EXE programs ----

// 19,990 events that take no time, then a few chords at the far end.
std::vector<std::uint8_t> LargeScore() {
    ScoreWriter w;
    // The ticks cycle through 1 to 5 and end on 5, so the first chord plays at 5 and the second,
    // after the scale by 2/1, at 10. With the four events below, the score holds 19,994 events, or
    // 59,982 bytes.
    for (unsigned i = 0; i < 19'990; ++i) w.Tick(static_cast<std::uint16_t>(i % 5 + 1));
    w.Event(10, 20, 30);
    w.Event(music::ScaleEvent, 2, 1);
    w.Event(11, 0, 33);
    return w.End();
}

TEST(DosPlayer, AFullScoreStillFitsACom) {
    // The library's largest score, 20,000 events and its EndEvent, leaves
    // room in one segment for the PSP, either player and a stack.
    std::vector<std::uint8_t> events(music::ScoreBytes, 0);
    // Overwrites the first byte of the last event; its other two bytes stay 0. The zeros before it
    // read as chords, not as an end. The score's 60,003 bytes and the 256 of the PSP leave 5,277
    // bytes of the segment for player and stack.
    events[events.size() - 3] = music::EndEvent;
    for (EngineKind kind : {EngineKind::Wave, EngineKind::Pulse})
        EXPECT_EQ(exports::dos::BuildProgram({kind}, events).container, Container::Com);
}

TEST(DosPlayer, ALargeScoreAsAnExePlaysToItsEnd) {
    const auto events = LargeScore();
    for (EngineKind kind : {EngineKind::Wave, EngineKind::Pulse}) {
        // Asks for the .EXE outright, since by default this score would fit a .COM.
        const auto exe = exports::dos::BuildProgram({kind}, events, Container::Exe);
        EXPECT_EQ(exe.container, Container::Exe);
        ASSERT_GE(exe.bytes.size(), 2u);
        EXPECT_EQ(exe.bytes[0], 'M');
        EXPECT_EQ(exe.bytes[1], 'Z');
        ExpectSameAsEngine(kind, events, exporttest::RunDosProgram(exe.bytes));
    }
}

TEST(DosPlayer, AnExeOfASmallScorePlaysLikeItsCom) {
    ScoreWriter w;
    w.Tick(2);
    w.Event(30, 31, 32);
    const auto events = w.End();
    const auto exe = exports::dos::BuildProgram({EngineKind::Pulse}, events, Container::Exe);
    EXPECT_EQ(exe.container, Container::Exe);
    ExpectSameAsEngine(EngineKind::Pulse, events, exporttest::RunDosProgram(exe.bytes));
}

TEST(DosPlayer, RefusesEventsWithoutTheirEnd) {
    // Two whole events with no EndEvent. This is the caller's mistake, so it is a logic_error and
    // not a runtime_error.
    const std::vector<std::uint8_t> events = {0xFE, 1, 0, 10, 0, 0};
    EXPECT_THROW(exports::dos::BuildProgram({EngineKind::Wave}, events), std::logic_error);
}

// The comparison itself: one engine's program against the other engine's
// stream differs, from the first chord on.
TEST(DosPlayer, TheHarnessTellsTheEnginesApart) {
    // Guards the other tests: if FirstDifference returned an empty string for unequal streams,
    // their comparisons would pass whatever the program did.
    ScoreWriter w;
    w.Tick(1);
    w.Event(30, 0, 0);
    const auto events = w.End();
    const DosRun run = exporttest::RunDosProgram(exports::dos::BuildProgram({EngineKind::Pulse}, events).bytes);
    const PortStream wave = EngineStream(EngineKind::Wave, Padded(events).data());
    EXPECT_NE(exporttest::FirstDifference(wave.ops(), run.stream.ops()), "");
}

// ---- The harness itself, on programs of a few bytes ----

struct HarnessCase {
    std::string_view name;
    std::vector<std::uint8_t> program;
    std::string fault;
    int exitCode;
};

class Harness : public ::testing::TestWithParam<HarnessCase> {};

TEST_P(Harness, CatchesWhatAPlayerMustNotDo) {
    exporttest::DosRunOptions options;
    // Ends the endless loop of the NoExit case quickly. The number is part of that case's expected
    // fault text, so the two must change together.
    options.maxInstructions = 1000;
    const DosRun run = exporttest::RunDosProgram(GetParam().program, options);
    EXPECT_EQ(run.fault, GetParam().fault);
    // Where a fault is expected, -1 is DosRun's initial value: the run must stop before the
    // program's own exit call sets a code.
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
}

// B8 nn 4C CD 21: mov ax, 4Cnnh; int 21h (exit with code nn).
INSTANTIATE_TEST_SUITE_P(
    Programs, Harness,
    ::testing::Values(HarnessCase{"ExitCode", {0xB8, 0x03, 0x4C, 0xCD, 0x21}, "", 3},
                      HarnessCase{"CliWithoutPushf", {0xFA, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                  "interrupts off other than by PUSHF, CLI", -1},
                      HarnessCase{"StiInsteadOfPopf", {0x9C, 0xFA, 0xFB, 0x9D, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                  "interrupts on other than by POPF", -1},
                      HarnessCase{"AnotherPort", {0xB0, 0x01, 0xE6, 0x80, 0xB8, 0x00, 0x4C, 0xCD, 0x21},
                                  "write to port 0x80 (0x01)", -1},
                      HarnessCase{"NoExit", {0xEB, 0xFE}, "still running after 1000 instructions", -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// speaker export to DOS programs, run as a user runs it: the file it
// writes plays on the emulated PC exactly as the C++ engine plays the same
// tune; names, refusals and messages as the command gives them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "export/dos_program.hpp"
#include "tests/export/dos_machine.hpp"
#include "tunefile/tune_source.hpp"

namespace {

namespace fs = std::filesystem;
using synth::EngineKind;

struct Outcome {
    int status;
    std::string err, out;
};

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(t->test_suite_name()) + "." + t->name();
        for (char& c : name)
            if (c == '/') c = '.';
        // The build's own too: two builds' tests may run at once.
        const std::string build = std::to_string(std::hash<std::string>{}(SPEAKER_BINARY) % 1000000);
        dir_ = fs::path(::testing::TempDir()) / ("speaker_export." + build + "." + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome Speaker(const std::string& args) {
        const fs::path out = dir_ / ".out", err = dir_ / ".err";
        const std::string command = "cd '" + dir_.string() + "' && '" SPEAKER_BINARY "' " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(err), Slurp(out)};
        fs::remove(out);
        fs::remove(err);
        return o;
    }
    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    std::vector<std::uint8_t> Bytes(const std::string& name) {
        const std::string s = Slurp(dir_ / name);
        return {s.begin(), s.end()};
    }
    fs::path dir_;
};

// A random tune file: up to three voices of notes, rests, sharps, octave
// and length marks, with lengths kept between 1/9 and 4.
std::string RandomTune(EngineKind kind, unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string text = std::string("engine ") + (kind == EngineKind::Wave ? "wave" : "pulse") + "\n";
    const unsigned voices = 1 + pick(3);
    for (unsigned v = 1; v <= voices; ++v) {
        text += std::to_string(v) + ": d";
        double length = 1;
        int octave = 0;
        for (unsigned n = 0, notes = 8 + pick(16); n < notes; ++n) {
            switch (pick(9)) {
                case 0:
                    if (length * 2 <= 4) text += "*", length *= 2;
                    break;
                case 1:
                    if (length / 2 >= 1.0 / 9) text += "/", length /= 2;
                    break;
                case 2:
                    if (length / 3 >= 1.0 / 9) text += "3", length /= 3;
                    break;
                case 3:
                    if (length * 3 <= 4) text += "*3", length *= 3;
                    break;
                case 4:
                    if (octave < 1) text += "u", ++octave;
                    else text += "d", --octave;
                    break;
                default: break;
            }
            if (pick(6) == 0) {
                text += "R";
            } else {
                text += static_cast<char>('A' + pick(7));
                if (pick(4) == 0) text += "#";
            }
        }
        text += "\n";
    }
    return text;
}

class RandomTuneFile : public ExportCommand, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomTuneFile, ExportsAProgramThatPlaysAsTheEngine) {
    const EngineKind kind = GetParam() % 2 == 0 ? EngineKind::Wave : EngineKind::Pulse;
    // A refused note (too high) makes the file fail: the next draw is taken.
    auto music = std::make_unique<music::Music>();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    for (unsigned draw = 0;; ++draw) {
        const std::string file = Write("random.tune", RandomTune(kind, GetParam() * 1000 + draw));
        try {
            music = std::make_unique<music::Music>();
            tunefile::LoadTune(file, *music, quiet);
            break;
        } catch (const std::runtime_error&) {
        }
    }
    std::fclose(quiet);
    const std::uint16_t tick = exporttest::SmallestSafeTick(kind, music->score());
    music->SetTickLength(tick);
    // The tick length goes into the file, so that `speaker trace` plays the
    // same score; --tick is left to other tests.
    const std::string text = Slurp(dir_ / "random.tune");
    Write("random.tune", "tick " + std::to_string(tick) + "\n" + text);

    const Outcome o = Speaker("export random.tune -o RANDOM.COM");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto program = Bytes("RANDOM.COM");
    EXPECT_EQ(program, exports::dos::BuildProgram({kind}, exports::dos::EventBytes(music->score())).bytes);
    const exporttest::DosRun run = exporttest::RunDosProgram(program);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(exporttest::FirstDifference(exporttest::EngineStream(kind, music->score()).ops(), run.stream.ops()), "");

    // And speaker trace's totals count what the program wrote.
    const Outcome trace = Speaker("trace random.tune");
    ASSERT_EQ(trace.status, 0) << trace.err;
    const std::string total = trace.out.substr(trace.out.rfind("total chords"));
    std::istringstream in(total);
    std::string word;
    std::uint64_t chords = 0, samples = 0, writes = 0;
    in >> word >> word >> chords >> word >> samples >> word >> writes;
    EXPECT_EQ(chords, run.stream.chords());
    EXPECT_EQ(writes, run.stream.writes());
    std::uint64_t chordWrites = 0;
    for (const auto& c : run.chords) chordWrites += c.writes;
    EXPECT_EQ(samples * synth::Describe(kind).writesPerSample, chordWrites);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomTuneFile, ::testing::Range(1u, 9u));

TEST_F(ExportCommand, SaysWhatItWroteAndWarnsOfANameDosCannotHold) {
    Outcome o = Speaker("export duet -o DUET.COM");
    EXPECT_EQ(o.status, 0);
    std::string size = std::to_string(fs::file_size(dir_ / "DUET.COM"));
    if (size.size() > 3) size.insert(size.size() - 3, ",");
    EXPECT_EQ(o.err, "speaker: wrote DUET.COM (" + size + " bytes, a .COM program for PulseSynth)\n");
    // A name DOS will not run is the user's to choose: the file is written,
    // with one line saying why and what to name it.
    struct Named {
        const char* args;  // after "export duet -o "
        const char* file;
        const char* warning;
    };
    const Named names[] = {
        {"duet-for-two.com", "duet-for-two.com",
         "its names are 1 to 8 characters, a dot and at most 3 more; name it DUET-FOR.COM"},
        {"'A B.COM'", "A B.COM", "a space ends a name on its command line; name it AB.COM"},
        {"CON.EXE", "CON.EXE", "CON names a device there, whatever follows the dot; name it CON_.EXE"},
        {"LPT1.COM", "LPT1.COM", "LPT1 names a device there, whatever follows the dot; name it LPT1_.COM"},
        {"DUET.BIN --format dos", "DUET.BIN", "it runs programs named .COM or .EXE only; name it DUET.COM"},
    };
    for (const Named& n : names) {
        o = Speaker(std::string("export duet -o ") + n.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
                  std::string("speaker: warning: DOS will not run '") + n.file + "': " + n.warning);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;  // the warning and what was written
        if (std::string_view(n.file) != "CON.EXE") {
            EXPECT_EQ(Bytes(n.file), Bytes("DUET.COM")) << n.file;
        }
    }
    EXPECT_EQ(Bytes("CON.EXE").size(), Bytes("DUET.COM").size() + 32) << "an .EXE: its header, then the same";
    EXPECT_EQ(Speaker("export duet -o QUIET.COM -q").err, "");
    // Standard output has no name for DOS to run.
    EXPECT_EQ(Speaker("export duet --format dos -o - > OUT.COM").err,
              "speaker: wrote the standard output (" + size + " bytes, a .COM program for PulseSynth)\n");
}

TEST_F(ExportCommand, AnExeByItsName) {
    const Outcome o = Speaker("export solo -o SOLO.EXE --tick 1 --engine wave");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("an .EXE program for WaveSynth"), std::string::npos) << o.err;
    const auto program = Bytes("SOLO.EXE");
    ASSERT_GE(program.size(), 2u);
    EXPECT_EQ(std::string(program.begin(), program.begin() + 2), "MZ");
    auto music = std::make_unique<music::Music>();
    tunefile::LoadTune("solo", *music);
    music->SetTickLength(1);
    const auto run = exporttest::RunDosProgram(program);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(exporttest::FirstDifference(exporttest::EngineStream(EngineKind::Wave, music->score()).ops(), run.stream.ops()), "");
}

TEST_F(ExportCommand, ReadsATuneFromStandardInput) {
    Write("t.tune", "engine pulse\ntick 3\n1: CDE\n");
    const Outcome o = Speaker("export - -o T.COM < t.tune");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir_ / "T.COM"));
}

struct Refusal {
    std::string_view name;
    std::string args;
    std::string message;  // the line, or its start where the rest lists other things
};

class ExportRefusal : public ExportCommand, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ExportRefusal, SaysWhyInOneLineAndWritesNothing) {
    Write("OLD.COM", "old");
    const Outcome o = Speaker(GetParam().args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, GetParam().message.size()), GetParam().message);
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n"));
    EXPECT_EQ(Slurp(dir_ / "OLD.COM"), "old");
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename() != ".err";
    EXPECT_EQ(files, 1u);  // nothing new, no temporary left
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusal,
    ::testing::Values(
        Refusal{"Exists", "export trio -o OLD.COM", "speaker: 'OLD.COM' already exists (use --force to overwrite)"},
        Refusal{"SpeedWithoutCalibrate", "export trio -o NEW.COM --speed 2",
                "speaker: a DOS program plays at the speed of its CPU: --speed needs --calibrate"},
        Refusal{"SpeedTooLowToCalibrate", "export trio -o NEW.COM --speed 0.02 --calibrate",
                "speaker: --speed is too low to calibrate a DOS program (the measure lasts at most 55 ms)"},
        Refusal{"UnknownFormat", "export trio -o NEW.BIN",
                "speaker: cannot tell the format of 'NEW.BIN': name it "},
        Refusal{"UnknownTune", "export nosuch -o NEW.COM", "speaker: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

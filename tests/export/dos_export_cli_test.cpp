// speaker export to DOS programs, run as a user runs it: the file it
// writes plays on the emulated PC exactly as the C++ engine plays the same
// tune; names, refusals and messages as the command gives them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>

#include "export/dos_program.hpp"
#include "synth/wave_synth.hpp"
#include "tests/export/dos_machine.hpp"
#include "tunefile/tune_source.hpp"

namespace {

namespace fs = std::filesystem;
using synth::EngineKind;

// What one run of a command left behind. A status of 0 to 127 is normally the program's own exit
// code; a shell killed by a signal shows as 128 plus the signal's number.
struct Outcome {
    int status;
    std::string err, out;
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a test has to check the command's status before it trusts a comparison.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a directory of its own, in which the commands run. Tests can therefore use bare
// names such as DUET.COM for files that the command, nasm and the helpers below share.
class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(t->test_suite_name()) + "." + t->name();
        // Parameterized tests have slashes in their names, as in Seeds/RandomTuneFile; left in,
        // they would make nested directories instead of one.
        for (char& c : name)
            if (c == '/') c = '.';
        // The build's own too: two builds' tests may run at once.
        const std::string build = std::to_string(std::hash<std::string>{}(SPEAKER_BINARY) % 1000000);
        dir_ = fs::path(::testing::TempDir()) / ("speaker_export." + build + "." + name);
        // A run that was cut short never reached TearDown. Its files would make a later export
        // refuse a name that already exists, and would upset the tests that count files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The arguments go into a shell command unquoted, so a test can quote a name with a space or
    // redirect standard input with "< t.tune". The redirections for .out and .err stand after them
    // and therefore win over an output redirection given in the arguments.
    Outcome Speaker(const std::string& args) {
        const fs::path out = dir_ / ".out", err = dir_ / ".err";
        const std::string command = "cd '" + dir_.string() + "' && '" SPEAKER_BINARY "' " + args + " >'" +
                                    out.string() + "' 2>'" + err.string() + "'";
        // std::system returns a wait status, not an exit code, hence the macros that take it
        // apart.
        const int raw = std::system(command.c_str());
        Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(err), Slurp(out)};
        // Both captures are read by now. Removing them leaves in the directory only what the test
        // and the command made, which ExportRefusal counts.
        fs::remove(out);
        fs::remove(err);
        return o;
    }
    std::string Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a command can read the file. An existing file of that name is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return (dir_ / name).string();
    }
    std::vector<std::uint8_t> Bytes(const std::string& name) {
        const std::string s = Slurp(dir_ / name);
        return {s.begin(), s.end()};
    }
    // nasm -f bin, as the source's first lines say; the exit status.
    int Assemble(const std::string& source, const std::string& program) {
        // Both names are relative to the test's directory. What nasm says stays in .nasm, so that
        // a failing assertion can show it.
        const std::string command = "cd '" + dir_.string() + "' && '" SPEAKER_NASM "' -f bin -o '" + program + "' '" +
                                    source + "' 2>'" + (dir_ / ".nasm").string() + "'";
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    }
    fs::path dir_;
};

// A random tune file: up to three voices of notes, rests, sharps, octave
// and length marks, with lengths kept between 1/9 and 4.
std::string RandomTune(EngineKind kind, unsigned seed) {
    // The standard fixes mt19937's sequence, and pick uses a plain remainder instead of a library
    // distribution, whose results may differ between implementations. A seed thus gives the same
    // tune everywhere, and a failure can be repeated.
    std::mt19937 random(seed);
    const auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    std::string text = std::string("engine ") + (kind == EngineKind::Wave ? "wave" : "pulse") + "\n";
    const unsigned voices = 1 + pick(3);
    for (unsigned v = 1; v <= voices; ++v) {
        text += std::to_string(v) + ": d";
        // The marks written so far, followed as numbers: length is the product of the length marks
        // and octave counts from the "d" that opens the voice. A mark that would leave the range
        // is left out, and the note is still written.
        double length = 1;
        int octave = 0;
        // Between 8 and 23 turns, each with at most one mark and then exactly one note or rest.
        for (unsigned n = 0, notes = 8 + pick(16); n < notes; ++n) {
            switch (pick(9)) {
                case 0:
                    if (length * 2 <= 4) text += "*", length *= 2;
                    break;
                case 1:
                    // From 1/3 a "/" gives 1/6, which is written; another would give 1/12, below
                    // 1/9, and is dropped.
                    if (length / 2 >= 1.0 / 9) text += "/", length /= 2;
                    break;
                case 2:
                    if (length / 3 >= 1.0 / 9) text += "3", length /= 3;
                    break;
                case 3:
                    if (length * 3 <= 4) text += "*3", length *= 3;
                    break;
                // The octave only moves between 0 and 1: the first such mark goes up, the next one
                // down again.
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

// Takes one random score down every path that should agree: the library's program, the command's
// program, the emulated run against the C++ engine, the nasm source and the totals of speaker
// trace.
TEST_P(RandomTuneFile, ExportsAProgramThatPlaysAsTheEngine) {
    const EngineKind kind = GetParam() % 2 == 0 ? EngineKind::Wave : EngineKind::Pulse;
    // A refused note (too high) makes the file fail: the next draw is taken.
    auto music = std::make_unique<music::Music>();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    // Each parameter has its own block of a thousand seeds: parameter 3 draws from 3000, 3001 and
    // so on, so two parameters meet only after a thousand refusals.
    for (unsigned draw = 0;; ++draw) {
        const std::string file = Write("random.tune", RandomTune(kind, GetParam() * 1000 + draw));
        try {
            // A new object for each draw, so that nothing read from a refused file can stay in the
            // score. Exceptions other than runtime_error are not caught and fail the test.
            music = std::make_unique<music::Music>();
            tunefile::LoadTune(file, *music, quiet);
            break;
        } catch (const std::runtime_error&) {
        }
    }
    std::fclose(quiet);
    const std::uint16_t tick = exporttest::SmallestSafeTick(kind, music->score());
    // The score in memory and the file must carry the same tick length, or the command's program
    // would differ from the one built here.
    music->SetTickLength(tick);
    // The tick length goes into the file, so that `speaker trace` plays the
    // same score; --tick is left to other tests.
    const std::string text = Slurp(dir_ / "random.tune");
    Write("random.tune", "tick " + std::to_string(tick) + "\n" + text);

    const Outcome o = Speaker("export random.tune -o RANDOM.COM");
    ASSERT_EQ(o.status, 0) << o.err;
    const auto program = Bytes("RANDOM.COM");
    // Byte equality ties the command to the library; the run on the emulated PC then shows that
    // these bytes play what the engine plays.
    EXPECT_EQ(program, exports::dos::BuildProgram({kind}, exports::dos::EventBytes(music->score())).bytes);
    const exporttest::DosRun run = exporttest::RunDosProgram(program);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(exporttest::FirstDifference(exporttest::EngineStream(kind, music->score()).ops(), run.stream.ops()), "");

    // Its source assembles into the same program.
    ASSERT_EQ(Speaker("export random.tune -o RANDOM.asm").status, 0);
    ASSERT_EQ(Assemble("RANDOM.asm", "ASM.COM"), 0) << Slurp(dir_ / ".nasm");
    EXPECT_EQ(Bytes("ASM.COM"), program);

    // And speaker trace's totals count what the program wrote.
    const Outcome trace = Speaker("trace random.tune");
    ASSERT_EQ(trace.status, 0) << trace.err;
    // The last "total chords" in the output begins the totals. If there is none, substr throws and
    // the test fails.
    const std::string total = trace.out.substr(trace.out.rfind("total chords"));
    // Read as words and numbers in turn: two words, the chords, a word, the samples, a word, the
    // writes.
    std::istringstream in(total);
    std::string word;
    std::uint64_t chords = 0, samples = 0, writes = 0;
    in >> word >> word >> chords >> word >> samples >> word >> writes;
    EXPECT_EQ(chords, run.stream.chords());
    EXPECT_EQ(writes, run.stream.writes());
    // Only writes made while a chord plays belong to samples, so they are summed from the chords;
    // stream.writes() above is compared with the trace's count of writes instead.
    std::uint64_t chordWrites = 0;
    for (const auto& c : run.chords) chordWrites += c.writes;
    EXPECT_EQ(samples * synth::Describe(kind).writesPerSample, chordWrites);
}

// Range leaves out its end, so the seeds are 1 to 8: four odd ones for PulseSynth and four even
// ones for WaveSynth.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomTuneFile, ::testing::Range(1u, 9u));

TEST_F(ExportCommand, SaysWhatItWroteAndWarnsOfANameDosCannotHold) {
    Outcome o = Speaker("export duet -o DUET.COM");
    EXPECT_EQ(o.status, 0);
    std::string size = std::to_string(fs::file_size(dir_ / "DUET.COM"));
    // The message groups thousands, so 5123 is expected as 5,123 while 980 stays as it is. One
    // comma is enough below a million, and a .COM has to fit in one 64 KB segment.
    if (size.size() > 3) size.insert(size.size() - 3, ",");
    EXPECT_EQ(o.err, "speaker: wrote DUET.COM (" + size + " bytes, a .COM program for PulseSynth)\n");
    // A name DOS will not run is the user's to choose: the file is written,
    // with one line saying why and what to name it.
    struct Named {
        // Goes to the shell as it stands, so it may hold quotes and further options; the file
        // field is the bare name that results.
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
        // Compares the whole first line, so the reason and the suggested name must match to the
        // last character.
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')),
                  std::string("speaker: warning: DOS will not run '") + n.file + "': " + n.warning);
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 2) << o.err;  // the warning and what was written
        // The name affects the warning, not the program: the other files equal DUET.COM byte for
        // byte. CON.EXE is in another format and is checked by its size below.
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
    // Stops here on a short or missing file, before the next line reads its first two bytes.
    ASSERT_GE(program.size(), 2u);
    EXPECT_EQ(std::string(program.begin(), program.begin() + 2), "MZ");
    auto music = std::make_unique<music::Music>();
    tunefile::LoadTune("solo", *music);
    music->SetTickLength(1);
    // The MZ signature sends RunDosProgram through its header and relocation code, so this run
    // also covers how an .EXE is loaded.
    const auto run = exporttest::RunDosProgram(program);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(exporttest::FirstDifference(exporttest::EngineStream(EngineKind::Wave, music->score()).ops(), run.stream.ops()), "");
}

TEST_F(ExportCommand, ReadsATuneFromStandardInput) {
    // The file is only the source of the redirection; the command itself sees "-" and reads the
    // tune from standard input.
    Write("t.tune", "engine pulse\ntick 3\n1: CDE\n");
    const Outcome o = Speaker("export - -o T.COM < t.tune");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(dir_ / "T.COM"));
}

// ---- The program as nasm source (-o NAME.asm) ----

struct SourceCase {
    // The options are added to both exports of the tune, so the .COM and the source describe the
    // same program.
    std::string tune, options;
};

class ProgramSource : public ExportCommand, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ProgramSource, AssemblesIntoTheSameBytesAsTheCom) {
    const auto& [tune, options] = GetParam();
    ASSERT_EQ(Speaker("export " + tune + " -o TUNE.COM -q " + options).status, 0);
    const Outcome o = Speaker("export " + tune + " -o TUNE.asm " + options);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.err.starts_with("speaker: wrote TUNE.asm (nasm source of the DOS program for ")) << o.err;
    const std::string text = Slurp(dir_ / "TUNE.asm");
    EXPECT_TRUE(text.starts_with("; TUNE.asm: ")) << text.substr(0, 200);
    EXPECT_NE(text.find("\n;   nasm -f bin -o TUNE.COM TUNE.asm\n"), std::string::npos);
    // Assembled under another name than the header suggests, because TUNE.COM is the exported
    // program to compare with and must not be overwritten.
    ASSERT_EQ(Assemble("TUNE.asm", "ASM.COM"), 0) << Slurp(dir_ / ".nasm");
    EXPECT_EQ(Bytes("ASM.COM"), Bytes("TUNE.COM"));
}

INSTANTIATE_TEST_SUITE_P(Tunes, ProgramSource,
                         ::testing::Values(SourceCase{"trio", ""}, SourceCase{"solo", ""}, SourceCase{"duet", ""},
                                           SourceCase{"trio", "--engine pulse"}, SourceCase{"solo", "--engine pulse"},
                                           SourceCase{"duet", "--engine wave"}, SourceCase{"trio", "--calibrate"},
                                           SourceCase{"duet", "--calibrate --speed 1.5"},
                                           SourceCase{"solo", "--engine pulse --calibrate --speed 0.5"}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite: duet with "--calibrate --speed 1.5"
                             // becomes duetcalibratespeed15. The cast is needed because isalnum is
                             // undefined for negative values.
                             std::string name = info.param.tune + info.param.options;
                             std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                             return name;
                         });

TEST_F(ExportCommand, TheScoreAloneIsItsEventsOneRowEach) {
    const Outcome o = Speaker("export duet -o DUET.asm --score-only");
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = Slurp(dir_ / "DUET.asm");
    // The label of the player's entry point stands for the whole player here.
    EXPECT_EQ(text.find("SpeakerPlay:"), std::string::npos);  // no player
    EXPECT_NE(text.find("\nscore:\n"), std::string::npos);
    // Alone, it assembles into the score's bytes, from its first event to its end.
    ASSERT_EQ(Assemble("DUET.asm", "DUET.BIN"), 0) << Slurp(dir_ / ".nasm");
    auto music = std::make_unique<music::Music>();
    std::FILE* quiet = std::fopen("/dev/null", "w");
    tunefile::LoadTune("duet", *music, quiet);
    std::fclose(quiet);
    const auto events = exports::dos::EventBytes(music->score());
    EXPECT_EQ(Bytes("DUET.BIN"), std::vector<std::uint8_t>(events.begin(), events.end()));
    // One row per event, each with its meaning.
    std::istringstream lines(text);
    std::size_t rows = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("        db ")) {
            ++rows;
            EXPECT_NE(line.find("  ; "), std::string::npos) << line;
        }
    // An event takes three bytes, as the end row below shows, so a score of 30 bytes has 10 rows.
    EXPECT_EQ(rows, events.size() / 3);
    EXPECT_NE(text.find("        db 0xFF, 0x00, 0x00  ; end\n"), std::string::npos);
}

// The README's example: a program of one's own that plays a full export's
// score and then another tune's --score-only rows through the player's
// entry points.
TEST_F(ExportCommand, AProgramOfOnesOwnPlaysScoresThroughThePlayer) {
    // All four exports use tick 1, as does the engine below. The two .COM files are not played;
    // they serve to check that the scores loaded here are the ones the command exported.
    ASSERT_EQ(Speaker("export trio -o TRIO.asm --tick 1 -q").status, 0);
    ASSERT_EQ(Speaker("export solo -o SOLO.asm --score-only --engine wave --tick 1 -q").status, 0);
    ASSERT_EQ(Speaker("export trio -o TRIO.COM --tick 1 -q").status, 0);
    ASSERT_EQ(Speaker("export solo -o SOLO.COM --engine wave --tick 1 -q").status, 0);
    // The calling code comes before the includes because a .COM starts at its first byte. PlayAt
    // turns an offset into a segment by dropping its low four bits, so a score must start on a
    // multiple of 16: offset 0x450 becomes CS + 0x45. Its final jmp lets SpeakerPlay return
    // straight to PlayAt's caller.
    Write("MINE.asm", R"(        org 0x100
        call SpeakerInit
        mov ax, score           ; TRIO.asm's score
        call PlayAt
        mov ax, solo            ; SOLO.asm, written with --score-only
        call PlayAt
        mov ax, 0x4C00
        int 0x21
PlayAt:                         ; AX = the score's offset in this segment
        mov cl, 4
        shr ax, cl
        mov bx, cs
        add ax, bx
        mov es, ax              ; the score at ES:0
        jmp SpeakerPlay
%define SPEAKER_LIBRARY
%include "TRIO.asm"
%define score solo              ; SOLO.asm's label, renamed
%include "SOLO.asm"
%undef score
)");
    ASSERT_EQ(Assemble("MINE.asm", "MINE.COM"), 0) << Slurp(dir_ / ".nasm");
    const exporttest::DosRun mine = exporttest::RunDosProgram(Bytes("MINE.COM"));
    ASSERT_EQ(mine.fault, "");
    EXPECT_EQ(mine.exitCode, 0);
    EXPECT_EQ(mine.screen, "");
    // One engine playing the two scores, one after the other (voices 2 and
    // 3 go on from where the first left them, as the player's do).
    exporttest::PortStream expected;
    exporttest::StreamBus bus(expected);
    // Declared outside the loop so that the voices' state carries over from the first score to the
    // second.
    synth::WaveSynth<exporttest::StreamBus> engine(bus);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    for (const char* tune : {"trio", "solo"}) {
        music::Music music;
        tunefile::LoadTune(tune, music, quiet);
        music.SetTickLength(1);
        const std::string com = tune == std::string("trio") ? "TRIO.COM" : "SOLO.COM";
        // Shows that the score in memory is the one the command exported; without this, a
        // difference in the streams could come from the tune and not from the player.
        ASSERT_EQ(Bytes(com), exports::dos::BuildProgram({EngineKind::Wave}, exports::dos::EventBytes(music.score())).bytes);
        engine.PlayScore(reinterpret_cast<const std::uint8_t*>(music.score().events.data()), music::ScoreBytes);
    }
    std::fclose(quiet);
    EXPECT_EQ(exporttest::FirstDifference(expected.ops(), mine.stream.ops()), "");
}

struct Refusal {
    std::string_view name;
    std::string args;
    std::string message;  // the line, or its start where the rest lists other things
};

class ExportRefusal : public ExportCommand, public ::testing::WithParamInterface<Refusal> {};

// Holds for every refusal: status 1, one line of reason on standard error, and a directory just as
// it was before the command.
TEST_P(ExportRefusal, SaysWhyInOneLineAndWritesNothing) {
    // The existing file for the Exists case, and in all cases the single file that may be there
    // afterwards.
    Write("OLD.COM", "old");
    const Outcome o = Speaker(GetParam().args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.substr(0, GetParam().message.size()), GetParam().message);
    // One newline in all, and at the very end: together these two checks mean exactly one line.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_TRUE(o.err.ends_with("\n"));
    EXPECT_EQ(Slurp(dir_ / "OLD.COM"), "old");
    std::size_t files = 0;
    // The iterator also lists names that begin with a dot, so a hidden temporary file would be
    // counted.
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path().filename() != ".err";
    EXPECT_EQ(files, 1u);  // nothing new, no temporary left
}

// Each case has one reason to be refused, so that the message can be tied to it. Where the message
// ends in a list or in other details, only its start is given.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusal,
    ::testing::Values(
        Refusal{"Exists", "export trio -o OLD.COM", "speaker: 'OLD.COM' already exists (use --force to overwrite)"},
        Refusal{"SpeedWithoutCalibrate", "export trio -o NEW.COM --speed 2",
                "speaker: a DOS program plays at the speed of its CPU: --speed needs --calibrate"},
        Refusal{"SpeedTooLowToCalibrate", "export trio -o NEW.COM --speed 0.02 --calibrate",
                "speaker: --speed is too low to calibrate a DOS program (the measure lasts at most 55 ms)"},
        Refusal{"ScoreOnlyCalibrated", "export trio -o NEW.asm --score-only --calibrate",
                "speaker: --score-only writes the score alone: --calibrate and --speed set the player"},
        Refusal{"ScoreOnlyForAProgram", "export trio -o NEW.COM --score-only",
                "speaker: --score-only applies to asm, not to dos"},
        Refusal{"UnknownFormat", "export trio -o NEW.BIN",
                "speaker: cannot tell the format of 'NEW.BIN': name it "},
        Refusal{"UnknownTune", "export nosuch -o NEW.COM", "speaker: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// What render and export do with the names they are given and what they say
// about them: folders made for -o NAME/, stems named together or not at all,
// binary output refused on a terminal, and messages that name the way on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/tmux_shell.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
using cli_test::Write;
namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The names in `dir`, sorted; folders end in '/'.
std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(e.path(), dir).string() + (e.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// --- -o NAME/ makes the folder -------------------------------------------------------

TEST(OutputFolder, ANameEndingInSlashIsMadeWithTheFoldersAboveIt) {
    const fs::path dir = Scratch();
    Outcome r = Speaker("render trio --stems -o stems/ --end-time 1", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    r = Speaker("render trio solo duet -o out/deeper/ --end-time 1 -q", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Made already: used as it is.
    ASSERT_EQ(Speaker("render solo -o out/ --end-time 1 -q", dir).status, 0);
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out/", "out/deeper/", "out/deeper/duet.wav",
                                                      "out/deeper/solo.wav", "out/deeper/trio.wav", "out/solo.wav",
                                                      "stems/", "stems/trio-voice1.wav", "stems/trio-voice2.wav",
                                                      "stems/trio-voice3.wav"}));
}

TEST(OutputFolder, AFileInTheWayIsOneLineAndOtherNamesMakeNoFolder) {
    const fs::path dir = Scratch();
    Write(dir / "taken", "x");
    for (const char* output : {"taken/", "taken/inner/"}) {
        const Outcome r = Speaker(std::string("render solo --end-time 1 -o ") + output, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "speaker: -o: '" + std::string(output) + "' cannot be made: 'taken' is a file, not a folder\n");
    }
    // A file name in a missing folder is still an error: only NAME/ asks for a folder.
    const Outcome r = Speaker("render solo --end-time 1 -o missing/solo.wav", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"taken"});
}

// --- --stems: all the voices or none ----------------------------------------------

// The third stem's name is taken: the first two, rendered already, go too.
TEST(StemsAsOne, AFailureLeavesNoStem) {
    const fs::path dir = Scratch();
    fs::create_directory(dir / "out");
    Write(dir / "out/trio-voice3.wav", "mine");
    const Outcome r = Speaker("render trio --stems --end-time 1 -o out/", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "speaker: 'out/trio-voice3.wav' already exists (use --force to overwrite)\n");
    EXPECT_EQ(Listing(dir), (std::vector<std::string>{"out/", "out/trio-voice3.wav"}));
    EXPECT_EQ(Slurp(dir / "out/trio-voice3.wav"), "mine");
}

// Ctrl-C while the second stem is written: the first, complete, is not kept.
// The second stem's name is a named pipe, so the test knows when it is
// reached: its open waits for this reader.
TEST(StemsAsOne, AnInterruptLeavesNoStem) {
    const fs::path dir = Scratch();
    const fs::path fifo = dir / "duet-voice2.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);  // never kill(-1): that is every process
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::execl(cli_test::Binary.c_str(), cli_test::Binary.c_str(), "render", "duet", "--stems", "--end-time", "20",
                "--no-progress", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY);  // returns once the second stem is opened
    ASSERT_GE(reader, 0);
    char some[4096];
    ASSERT_GT(::read(reader, some, sizeof some), 0);  // it is writing
    ::kill(pid, SIGINT);
    int status = 0;
    // Read on, so that the writer is never stuck on a full pipe.
    while (::read(reader, some, sizeof some) > 0) {
    }
    ::close(reader);
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"duet-voice2.wav"});
}

// --- binary output on a terminal ----------------------------------------------------

class OnATerminal : public cli_test::TmuxShell {
protected:
    // Runs `speaker ARGS` at the prompt; its exit status, with the screen as it left it.
    int Run(const std::string& args) {
        Tmux("send-keys -t play -l 'clear'");
        Press("Enter");
        Type("'" + cli_test::Binary + "' " + args);
        AfterIt();
        Press("Enter");
        const std::optional<int> status = Status();
        screen_ = Screen();
        return status.value_or(-1);
    }
    // The rows between the command line and "ended": after the last row
    // that holds the line's end, since a long command line (a build's long
    // path) wraps onto several rows, and an earlier command's may be shown.
    std::vector<std::string> Said() const {
        std::vector<std::string> said;
        for (const std::string& row : Lines(screen_)) {
            if (row.starts_with("ended ")) break;
            if (row.find("stty -g > after.txt") != std::string::npos)
                said.clear();
            else if (!row.empty())
                said.push_back(row);
        }
        return said;
    }
    std::string screen_;
};

TEST_F(OnATerminal, BinaryOutputIsRefusedInOneLine) {
    struct Case {
        const char* args;
        const char* message;
    };
    for (const Case& c : {
             Case{"render solo -o -",
                  "speaker: -o -: standard output is a terminal, and sound is not text: pipe it into a player or "
                  "give -o a file name"},
             Case{"render solo --format wav -o -",
                  "speaker: -o -: standard output is a terminal, and sound is not text: pipe it into a player or "
                  "give -o a file name"},
             Case{"export solo --format midi -o -",
                  "speaker: -o -: standard output is a terminal, and the midi format is not text: pipe it into a "
                  "program or give -o a file name"},
             Case{"export solo --format dos -o -",
                  "speaker: -o -: standard output is a terminal, and the dos format is not text: pipe it into a "
                  "program or give -o a file name"},
         }) {
        EXPECT_EQ(Run(c.args), 1) << c.args << "\n" << screen_;
        // The message may wrap on the 150 columns of the window.
        std::string said;
        for (const std::string& row : Said()) said += row;
        EXPECT_EQ(said, c.message) << c.args << "\n" << screen_;
    }
}

TEST_F(OnATerminal, TextOutputStillShows) {
    EXPECT_EQ(Run("score solo | head -c 0; '" + cli_test::Binary + "' score solo --stats"), 0) << screen_;
    EXPECT_NE(screen_.find("events"), std::string::npos) << screen_;
    EXPECT_EQ(Run("export solo --format svg --width 300 -o - | head -c 0"), 0) << screen_;
    EXPECT_EQ(Run("export solo --format svg --width 300 -o -"), 0) << screen_;
    EXPECT_NE(screen_.find("</svg>"), std::string::npos) << screen_;
}

// Not a terminal: the bytes go out as before.
TEST(OffATerminal, BinaryOutputGoesIntoAPipeOrFile) {
    const fs::path dir = Scratch();
    const Outcome r = Speaker("export solo --format midi -o -", dir, "", (dir / "solo.mid").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Slurp(dir / "solo.mid").starts_with("MThd"));
    EXPECT_EQ(Speaker("render solo --end-time 1 -o - | wc -c", dir).out, "96000\n");
}

// --- messages that name the way on ----------------------------------------------------

TEST(Messages, SayWhatToDoNext) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render solo --end-time 1 -o solo.wav -q", dir).status, 0);
    ASSERT_EQ(Speaker("export solo -o solo.mid -q", dir).status, 0);
    struct Case {
        const char* args;
        const char* prefix;
        const char* message;
    };
    for (const Case& c : {
             Case{"render solo --end-time 1 -o solo.wav", "", "speaker: 'solo.wav' already exists (use --force to overwrite)"},
             Case{"export solo -o solo.mid", "", "speaker: 'solo.mid' already exists (use --force to overwrite)"},
             // export writes no raw samples: what it does write, from its table.
             Case{"export solo", "",
                  "speaker: export: give -o FILE, whose extension names the format: dos (.com or .exe), asm (.asm), "
                  "midi (.mid or .midi), png (.png), svg (.svg), pdf (.pdf); or -o - with --format"},
             Case{"play solo", "SDL_AUDIODRIVER=nowhere",
                  "speaker: no sound device: Audio target 'nowhere' not available (speaker render writes the tune "
                  "to a file instead)"},
         }) {
        const Outcome r = Speaker(c.args, dir, c.prefix);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.args;
    }
    // --force replaces, as the hint says.
    EXPECT_EQ(Speaker("render solo --end-time 1 -o solo.wav --force -q", dir).status, 0);
}

// A page of text given as a name comes back cut, in one line.
TEST(Messages, LongUserTextIsCut) {
    const fs::path dir = Scratch();
    const std::string name(100000, 'x');
    const Outcome r = Speaker("play solo --device " + name, dir, "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.status, 1);
    const std::string cut = std::string(79, 'x') + "\u2026" + std::string(40, 'x');
    EXPECT_TRUE(r.err.starts_with("speaker: --device: no playback device named '" + cut + "':")) << r.err.substr(0, 200);
    EXPECT_EQ(Lines(r.err).size(), 1u);
    EXPECT_LT(r.err.size(), 400u);
    // Up to 120 characters a name is whole; past them it is cut in whole characters.
    const auto repeat = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string rest = "' (built-in tunes: trio, solo, duet; or a .tune file, or - for standard input)\n";
    EXPECT_EQ(Speaker("render " + repeat("\u00e9", 120), dir).err, "speaker: unknown tune '" + repeat("\u00e9", 120) + rest);
    EXPECT_EQ(Speaker("render " + repeat("\u00e9", 121), dir).err,
              "speaker: unknown tune '" + repeat("\u00e9", 79) + "\u2026" + repeat("\u00e9", 40) + rest);
}

TEST(Messages, StandardInputCanBeGivenOnce) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "1: CDE\n");
    for (const char* command : {"render - - -o out/", "play - -", "check - -", "info - -"}) {
        const Outcome r = Speaker(std::string(command) + " < a.tune", dir, "SDL_AUDIODRIVER=dummy");
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err, "speaker: - is given more than once: standard input holds one tune, so it can be given once\n")
            << command;
    }
    EXPECT_EQ(Listing(dir), std::vector<std::string>{"a.tune"});
}

// trio lasts 84.6653... seconds: a start time past it reads as more.
TEST(Messages, AStartPastTheEndAndTheLengthReadApart) {
    const fs::path dir = Scratch();
    EXPECT_EQ(Speaker("render trio --start-time 84.69", dir).err,
              "speaker: --start-time: 84.69 is past the end: trio lasts 84.665 seconds\n");
    EXPECT_EQ(Speaker("render trio --start-time 84.6654", dir).err,
              "speaker: --start-time: 84.6654 is past the end: trio lasts 84.665 seconds\n");
    EXPECT_TRUE(fs::is_empty(dir));
}

// --- --normalize on silence -------------------------------------------------------------

// Rests, or every voice muted: the file is the one without --normalize, and
// one line says so, on both engines.
TEST(NormalizeSilence, LeavesTheLevelAsItIs) {
    const fs::path dir = Scratch();
    Write(dir / "rests-wave.tune", "engine wave\n1: *8RRRR\n");
    Write(dir / "rests-pulse.tune", "engine pulse\n1: *8RRRR\n");
    struct Case {
        const char* tune;
        const char* mute;
        const char* name;  // as the message names it
    };
    for (const Case& c : {Case{"rests-wave.tune", "", "rests-wave.tune"}, Case{"rests-pulse.tune", "", "rests-pulse.tune"},
                          Case{"trio", "--mute 1 --mute 2 --mute 3 --end-time 5", "trio"},
                          Case{"duet", "--mute 1 --mute 2 --end-time 5", "duet"}}) {
        const std::string base = std::string("render ") + c.tune + " " + c.mute + " --float --no-progress";
        ASSERT_EQ(Speaker(base + " -o plain.raw --force -q", dir).status, 0) << c.tune;
        const Outcome r = Speaker(base + " --normalize -o normal.raw --force", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Slurp(dir / "normal.raw"), Slurp(dir / "plain.raw")) << c.tune;
        const std::string line = "speaker: warning: " + std::string(c.name) +
                                 " has no loudness to measure (silence, or under 0.4 s): --normalize leaves its "
                                 "level as it is";
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("LUFS, true peak"), std::string::npos) << r.err;
    }
}

}  // namespace

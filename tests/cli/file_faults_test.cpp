// What speaker leaves and says when writing a file goes wrong under it: a
// file size limit (a full disk, as a process meets it), a fatal signal of
// any kind, a second signal during the clean-up, a folder made read-only
// mid-render, a TMPDIR that is gone, names that cannot be looked up.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/running_speaker.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Waits (for at most ten seconds) until `dir` holds a hidden temporary, and
// gives its name; empty if speaker ended first.
std::string AwaitTemporary(const fs::path& dir, Running& speaker) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until && !speaker.Ended()) {
        for (const std::string& name : Entries(dir))
            if (name.starts_with(".")) return name;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return "";
}

// A picture export draws for a good part of a second into its temporary:
// an export that seems hung, to a user.
const std::vector<std::string> SlowExport = {"export", "trio", "-o", "out/roll.png", "--width", "32000"};

// ---- A full disk -------------------------------------------------------

// Every format under a file size limit, with SIGXFSZ ignored, so that the
// writes fail with EFBIG as on a full disk they fail with ENOSPC: each fails
// in one line of ours, and leaves nothing. (MP3's encoder never looked at
// its writes: the file was named, cut short, and speaker said "wrote".)
TEST(FullDisk, EveryFormatFailsAndLeavesNothing) {
    const fs::path dir = Scratch();
    for (const char* format : {"wav", "rf64", "flac", "aiff", "ogg", "opus", "mp3", "raw"}) {
        const std::string name = std::string("t.") + format;
        const Outcome o = Speaker("render trio -o " + name, dir, "ulimit -f 200; trap '' XFSZ;");
        EXPECT_EQ(o.status, 1) << format;
        EXPECT_EQ(o.err, "speaker: cannot write '" + name + "': File too large\n");
        EXPECT_TRUE(Entries(dir).empty()) << format;
    }
}

// ---- Fatal signals -----------------------------------------------------

struct SignalCase {
    int signal;
    std::string name;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

std::vector<SignalCase> FatalSignals() {
    std::vector<SignalCase> cases = {
        {SIGHUP, "HUP"},   {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGILL, "ILL"},   {SIGTRAP, "TRAP"},
        {SIGABRT, "ABRT"}, {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGUSR1, "USR1"}, {SIGSEGV, "SEGV"},
        {SIGUSR2, "USR2"}, {SIGPIPE, "PIPE"}, {SIGALRM, "ALRM"},     {SIGTERM, "TERM"}, {SIGSTKFLT, "STKFLT"},
        {SIGXCPU, "XCPU"}, {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"}, {SIGPROF, "PROF"}, {SIGIO, "IO"},
        {SIGPWR, "PWR"},   {SIGSYS, "SYS"},
    };
    cases.push_back({SIGRTMIN, "RTMIN"});
    cases.push_back({SIGRTMIN + 1, "RTMIN1"});
    cases.push_back({SIGRTMAX - 1, "RTMAX1"});
    cases.push_back({SIGRTMAX, "RTMAX"});
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps these three for its own reports: its handler,
    // not ours, ends the process (with status 1).
    std::erase_if(cases, [](const SignalCase& c) { return c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGFPE; });
#endif
    return cases;
}

class FatalSignal : public ::testing::TestWithParam<SignalCase> {};

// Killed while its file is half-made (a CPU time limit's XCPU, a
// profiler's timer, a crash, any real-time signal): the temporary goes, and
// speaker ends by that very signal.
TEST_P(FatalSignal, LeavesNoTemporaryAndEndsByTheSignal) {
    const fs::path dir = Scratch();
    fs::create_directory(dir / "out");
    Running speaker(SlowExport, dir);
    ASSERT_NE(AwaitTemporary(dir / "out", speaker), "") << speaker.Wait().err;
    speaker.Signal(GetParam().signal);
    const Outcome o = speaker.Wait();
    EXPECT_EQ(o.status, 128 + GetParam().signal) << o.err;
    EXPECT_TRUE(Entries(dir / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Export, FatalSignal, ::testing::ValuesIn(FatalSignals()),
                         [](const auto& info) { return info.param.name; });

// What timeout sends a command that outlives it: TERM, TERM again (to its
// process group), then CONT. The second TERM must wait for the clean-up.
TEST(SecondSignal, DoesNotCutTheCleanUpShort) {
    const fs::path dir = Scratch();
    fs::create_directory(dir / "out");
    for (int run = 0; run < 5; ++run) {
        Running speaker(SlowExport, dir);
        ASSERT_NE(AwaitTemporary(dir / "out", speaker), "") << speaker.Wait().err;
        speaker.Signal(SIGTERM);
        speaker.Signal(SIGTERM);
        speaker.Signal(SIGCONT);
        const Outcome o = speaker.Wait();
        EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
        EXPECT_TRUE(Entries(dir / "out").empty()) << "run " << run;
    }
}

// ---- Folders and names -------------------------------------------------

// The folder turns read-only while the sound is written: the file cannot be
// named, nor its temporary removed, and the message says where it is.
// Run as an ordinary user (root ignores the folder's bits).
TEST(ReadOnlyFolder, TheMessageNamesTheTemporaryLeftBehind) {
    const fs::path dir = Scratch();
    const fs::path out = dir / "out";
    fs::create_directory(out);
    const bool root = ::geteuid() == 0;
    if (root && ::chown(out.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot give the folder to nobody";
    Running speaker({"render", "trio", "--repeat", "3", "-o", "out/x.wav"}, dir, [root] {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(121);
    });
    const std::string temporary = AwaitTemporary(out, speaker);
    if (!temporary.empty()) ::chmod(out.c_str(), 0555);
    const Outcome o = speaker.Wait();
    ::chmod(out.c_str(), 0755);
    if (root && (o.status == 121 || o.status == 127)) GTEST_SKIP() << "nobody cannot run the build's speaker here";
    ASSERT_NE(temporary, "") << o.err;
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "speaker: cannot create 'out/x.wav': Permission denied; the temporary 'out/" + temporary +
                         "' could not be removed: Permission denied\n");
    EXPECT_EQ(Entries(out), std::vector<std::string>{temporary});
}

// A format that goes back over its header is spooled before it goes into a
// pipe; a TMPDIR that is not there leaves the spool to /tmp.
TEST(SpoolFile, ATmpdirThatIsGoneFallsBack) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render solo -q -o plain.wav", dir).status, 0);
    ASSERT_EQ(::mkfifo((dir / "pipe.wav").c_str(), 0600), 0);
    std::future<std::string> read = std::async(std::launch::async, [&] { return Slurp(dir / "pipe.wav"); });
    const Outcome o = Speaker("render solo -q -o pipe.wav", dir, "TMPDIR='" + (dir / "gone").string() + "'");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    const int unblock = ::open((dir / "pipe.wav").c_str(), O_WRONLY | O_NONBLOCK);  // a reader still waiting
    if (unblock >= 0) ::close(unblock);
    EXPECT_EQ(read.get(), Slurp(dir / "plain.wav"));
}

// Names the file system will not look up: our one line, never the
// library's "filesystem error: status: ...".
TEST(UnusableNames, AreToldInOneLine) {
    const fs::path dir = Scratch();
    fs::create_symlink("loopb.wav", dir / "loopa.wav");
    fs::create_symlink("loopa.wav", dir / "loopb.wav");
    const std::string tooLong(300, 'n');
    // Quoted text past 120 characters is cut in the middle: 79, an ellipsis, the last 40.
    const auto cut = [](const std::string& s) { return s.substr(0, 79) + "\u2026" + s.substr(s.size() - 40); };
    struct Case {
        std::string args, err;
    };
    const Case cases[] = {
        {"render trio -o loopa.wav", "speaker: cannot create 'loopa.wav': Too many levels of symbolic links\n"},
        {"render trio -o " + tooLong + ".wav", "speaker: cannot create '" + cut(tooLong + ".wav") + "': File name too long\n"},
        {"render trio -o " + tooLong + "/x.wav",
         "speaker: cannot create '" + cut(tooLong + "/x.wav") + "': File name too long\n"},
        {"export trio -o loopa.wav --format midi",
         "speaker: cannot create 'loopa.wav': Too many levels of symbolic links\n"},
        {"render " + tooLong, tooLong + ":1:1: error: cannot open the file: File name too long\nspeaker: " + tooLong +
                                  ": 1 error\n"},
    };
    for (const Case& c : cases) {
        const Outcome o = Speaker(c.args, dir);
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_EQ(o.err, c.err) << c.args;
    }
    EXPECT_EQ(Entries(dir), (std::vector<std::string>{"loopa.wav", "loopb.wav"}));
}

}  // namespace
}  // namespace cli_test

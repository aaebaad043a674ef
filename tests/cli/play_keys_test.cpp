// The keys of speaker play, typed into a terminal as a user types them: a
// shell in tmux runs speaker on SDL's dummy device (real time, no sound).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/cli/speaker_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// One tmux server of the test's own, an interactive shell in its window.
class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null") != 0) GTEST_FAIL() << "scripts/install-deps installs tmux";
        dir_ = cli_test::Scratch();
        socket_ = "speaker-keys-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name();
        Tmux("new-session -d -s play -x 150 -y 12 -c '" + dir_.string() +
             "' \"env -i PATH=/usr/bin:/bin TERM=xterm SDL_AUDIODRIVER=dummy PS1='$ ' bash --norc --noprofile -i\"");
        Type("stty -g > before.txt");
        Press("Enter");
    }
    void TearDown() override { Tmux("kill-server"); }

    std::string Tmux(const std::string& args) const { return Shell("tmux -L '" + socket_ + "' " + args); }
    void Type(const std::string& text) const { Tmux("send-keys -t play -l '" + text + "'"); }
    void Press(const std::string& key) const { Tmux("send-keys -t play " + key); }
    std::string Screen() const { return Tmux("capture-pane -p -t play"); }

    // Waits up to `limit` for the screen to satisfy `ok`.
    bool WaitFor(const std::function<bool(const std::string&)>& ok, std::chrono::milliseconds limit = 5s) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (ok(Screen())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool Shows(const std::string& text, std::chrono::milliseconds limit = 5s) const {
        return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
    }

    // The position on the progress line, in seconds.
    std::optional<double> Position() const {
        std::istringstream lines(Screen());
        for (std::string line; std::getline(lines, line);) {
            unsigned m = 0;
            double s = 0;
            if (line.find("[q] quit") != std::string::npos && std::sscanf(line.c_str(), " %u:%lf /", &m, &s) == 2)
                return m * 60 + s;
        }
        return std::nullopt;
    }

    // Types the command line and waits for the progress line. `alone`: the
    // command by itself, for a job that is stopped and resumed; then
    // AfterIt says how it ended.
    void Play(const std::string& args, bool alone = false) {
        Type("'" + cli_test::Binary + "' play " + args);
        if (!alone) AfterIt();
        Press("Enter");
        ASSERT_TRUE(Shows("[q] quit")) << Screen();
    }
    void AfterIt() const { Type("; printf \"ended %s\\n\" $?; stty -g > after.txt"); }
    // The command's exit status, once it has ended.
    std::optional<int> Status() const {
        std::optional<int> status;
        WaitFor([&](const std::string& s) {
            // "ended 0", not the command line's "ended %s".
            for (std::size_t at = s.find("ended "); at != std::string::npos; at = s.find("ended ", at + 1)) {
                if (at + 6 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 6]))) {
                    status = std::stoi(s.substr(at + 6));
                    return true;
                }
            }
            return false;
        });
        return status;
    }
    bool TerminalAsBefore() const {
        for (int i = 0; i < 40 && !fs::exists(dir_ / "after.txt"); ++i) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(100ms);
        return cli_test::Slurp(dir_ / "before.txt") == cli_test::Slurp(dir_ / "after.txt") &&
               !cli_test::Slurp(dir_ / "before.txt").empty();
    }

    fs::path dir_;
    std::string socket_;
};

TEST_F(Keys, ArrowsSeekAndTheProgressLineFollows) {
    Play("solo");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= 0.5; }));
    const double before = *Position();
    Press("Right");
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= before + 4.5; }, 2s)) << Screen();
    Press("Up");
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= before + 34; }, 2s)) << Screen();
    Press("Down");
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(99) < before + 10; }, 2s)) << Screen();
    Press("Left");
    Press("Left");
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(99) < 3; }, 2s)) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

TEST_F(Keys, SpacePausesAndResumes) {
    Play("duet");
    Type(" ");
    ASSERT_TRUE(Shows("paused")) << Screen();
    std::this_thread::sleep_for(300ms);  // the queued sound plays out
    const double held = Position().value_or(-1);
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(Position(), held) << "the position stands still";
    Type(" ");
    EXPECT_TRUE(WaitFor([&](const std::string& s) {
        return s.find("paused") == std::string::npos && Position().value_or(0) > held + 0.3;
    })) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
}

TEST_F(Keys, NumbersTurnVoicesOffAndOn) {
    Play("trio");
    Type("2");
    EXPECT_TRUE(Shows("voice 2 off")) << Screen();
    Type("3");
    EXPECT_TRUE(Shows("voice 2 off  voice 3 off")) << Screen();
    Type("2");
    EXPECT_TRUE(WaitFor([](const std::string& s) {
        return s.find("voice 2 off") == std::string::npos && s.find("voice 3 off") != std::string::npos;
    })) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

// q ends the command, not just the tune: the next tunes do not play.
TEST_F(Keys, QQuitsEveryTuneAndGivesTheTerminalBack) {
    Play("solo duet");
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
    // The shell echoes what is typed again.
    Type("echo typed-back");
    Press("Enter");
    EXPECT_TRUE(Shows("$ echo typed-back")) << Screen();
}

// Ctrl-Z stops speaker with the terminal as it was; fg makes it raw again;
// Ctrl-C ends it with the signal's status (a shell ends a list of commands
// there, so the status is asked for afterwards).
TEST_F(Keys, CtrlCAndCtrlZGiveTheTerminalBack) {
    Play("duet", true);
    Press("C-z");
    ASSERT_TRUE(Shows("Stopped")) << Screen();
    Type("stty -g > stopped.txt");
    Press("Enter");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(cli_test::Slurp(dir_ / "stopped.txt"), cli_test::Slurp(dir_ / "before.txt"));
    Type("fg");
    Press("Enter");
    // Raw again: a key acts without Enter.
    Type("2");
    EXPECT_TRUE(Shows("voice 2 off")) << Screen();
    Press("C-c");
    // fg's status is the job's.
    Type("printf \"ended %s\\n\" $?; stty -g > after.txt");
    Press("Enter");
    EXPECT_EQ(Status(), 130);
    EXPECT_TRUE(TerminalAsBefore());
}

TEST(KeysHelp, IsInPlaysHelp) {
    const cli_test::Outcome r = cli_test::Speaker("play --help", cli_test::Scratch());
    EXPECT_EQ(r.status, 0);
    for (const char* line : {"Keys while playing on a terminal:", "  space      pause and resume",
                             "  1 2 3      silence a voice, and bring it back",
                             "  left/right seek 5 s back/forward; down/up 30 s", "  q          quit"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace

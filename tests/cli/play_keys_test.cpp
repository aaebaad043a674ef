// The keys of speaker play, typed into a terminal as a user types them.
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

#include "tests/cli/tmux_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Keys : public cli_test::TmuxShell {
protected:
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

    void Play(const std::string& args, bool alone = false) { TmuxShell::Play(args, "[q] quit", alone); }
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

// Paused, speaker sleeps on the terminal and the stop signal alone: Ctrl-C
// still ends it, by the signal, with the terminal as it was.
TEST_F(Keys, CtrlCEndsAPause) {
    Play("duet", true);
    Type(" ");
    ASSERT_TRUE(Shows("paused")) << Screen();
    Press("C-c");
    Type("printf \"ended %s\\n\" $?; stty -g > after.txt");
    Press("Enter");
    EXPECT_EQ(Status(), 130);
    EXPECT_TRUE(TerminalAsBefore());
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

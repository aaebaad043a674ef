#pragma once
// A real terminal for the tests of what speaker play shows and reads there:
// an interactive shell in a tmux window of a tmux server of the test's own,
// with SDL's dummy sound device (real time, no sound). Tests type into it
// and read its screen as a user sees it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/cli/speaker_runner.hpp"

namespace cli_test {

inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

class TmuxShell : public ::testing::Test {
protected:
    void SetUp() override { Start(150, 12); }
    void TearDown() override { Tmux("kill-server"); }

    // A fresh window of `columns` x `rows`; `environment` goes before the
    // shell's (variables, such as "LANG=C.UTF-8").
    void Start(int columns, int rows, const std::string& environment = "") {
        using namespace std::chrono_literals;
        if (std::system("command -v tmux >/dev/null") != 0) GTEST_FAIL() << "scripts/install-deps installs tmux";
        if (!socket_.empty()) Tmux("kill-server");
        dir_ = Scratch();
        // A server of its own each time: one just told to go may still
        // hold its socket for a moment, and would take the new session down.
        socket_ = "speaker-tmux-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::to_string(++starts_);
        Tmux("new-session -d -s play -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " -c '" +
             dir_.string() + "' \"env -i PATH=/usr/bin:/bin TERM=xterm SDL_AUDIODRIVER=dummy PS1='$ ' " +
             environment + " bash --norc --noprofile -i\"");
        Type("stty -g > before.txt");
        Press("Enter");
        ASSERT_TRUE(WaitFor([&](const std::string&) { return std::filesystem::exists(dir_ / "before.txt"); }));
    }

    std::string Tmux(const std::string& args) const { return Shell("tmux -L '" + socket_ + "' " + args); }
    void Type(const std::string& text) const { Tmux("send-keys -t play -l '" + text + "'"); }
    void Press(const std::string& key) const { Tmux("send-keys -t play " + key); }
    std::string Screen() const { return Tmux("capture-pane -p -t play"); }
    // A tmux format of the window's pane: "#{alternate_on}", "#{cursor_flag}".
    std::string PaneFlag(const std::string& format) const {
        std::string v = Tmux("display-message -p -t play '" + format + "'");
        while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
        return v;
    }

    // Waits up to `limit` for the screen to satisfy `ok`.
    bool WaitFor(const std::function<bool(const std::string&)>& ok,
                 std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (ok(Screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool Shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
    }

    // Types `speaker play ARGS` and waits for `ready` on the screen. `alone`:
    // the command by itself, for a job that is stopped and resumed; then
    // AfterIt says how it ended.
    void Play(const std::string& args, const std::string& ready, bool alone = false) {
        Type("'" + Binary + "' play " + args);
        if (!alone) AfterIt();
        Press("Enter");
        ASSERT_TRUE(Shows(ready)) << Screen();
    }
    void AfterIt() const { Type("; printf \"ended %s\\n\" $?; stty -g > after.txt"); }
    // After a Ctrl-C, which ends a shell's list of commands: how it ended.
    void AskStatus() const {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Type("printf \"ended %s\\n\" $?; stty -g > after.txt");
        Press("Enter");
    }
    // The command's exit status, once it has ended.
    std::optional<int> Status(std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
        std::optional<int> status;
        WaitFor(
            [&](const std::string& s) {
                // "ended 0", not the command line's "ended %s".
                for (std::size_t at = s.find("ended "); at != std::string::npos; at = s.find("ended ", at + 1)) {
                    if (at + 6 < s.size() && std::isdigit(static_cast<unsigned char>(s[at + 6]))) {
                        status = std::stoi(s.substr(at + 6));
                        return true;
                    }
                }
                return false;
            },
            limit);
        return status;
    }
    bool TerminalAsBefore() const {
        using namespace std::chrono_literals;
        for (int i = 0; i < 40 && !std::filesystem::exists(dir_ / "after.txt"); ++i) std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(100ms);
        return Slurp(dir_ / "before.txt") == Slurp(dir_ / "after.txt") && !Slurp(dir_ / "before.txt").empty();
    }

    std::filesystem::path dir_;
    std::string socket_;
    int starts_ = 0;
};

}  // namespace cli_test

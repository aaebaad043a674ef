#pragma once
// speaker started without a shell and left running, for the tests that act
// on it meanwhile: signals, files changed under it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/speaker_runner.hpp"

namespace cli_test {

// speaker started without a shell and not waited for, so that a test can
// act on it while it runs. Its signals start at their defaults, unblocked,
// and it dumps no core.
class Running {
public:
    // `inChild` runs in the child just before speaker starts (a limit, a
    // user to run as).
    Running(const std::vector<std::string>& args, const std::filesystem::path& dir, const std::function<void()>& inChild = {})
        : err_(dir / ".err") {
        std::vector<std::string> all{Binary};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ != 0) return;
        if (::chdir(dir.c_str()) != 0) ::_exit(120);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        for (int s = 1; s <= SIGRTMAX; ++s)
            if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (inChild) inChild();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ~Running() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Sends `signal` while speaker runs, and nothing once it has ended: kill
    // takes -1 for every process the test may signal, and 0 for its group.
    void Signal(int signal) const {
        if (pid_ > 0) ::kill(pid_, signal);
    }
    // What it has written to standard error so far.
    std::string Err() const { return Slurp(err_); }
    bool Ended() {
        if (pid_ > 0 && ::waitpid(pid_, &raw_, WNOHANG) == pid_) pid_ = -1;
        return pid_ < 0;
    }
    Outcome Wait() {
        if (pid_ > 0) ::waitpid(pid_, &raw_, 0);
        pid_ = -1;
        Outcome o{WIFEXITED(raw_) ? WEXITSTATUS(raw_) : 128 + WTERMSIG(raw_), "", Slurp(err_)};
        std::filesystem::remove(err_);
        return o;
    }

private:
    pid_t pid_ = -1;
    int raw_ = 0;
    std::filesystem::path err_;
};

}  // namespace cli_test

/*
 * Runs the user's editor as a child process on the terminal that the view and the keys share. The
 * constructor suspends both before forking; whichever of Running and the destructor reaps the
 * child calls Ended, which gives the terminal back. Running polls without blocking, while the
 * destructor waits.
 */
#include "console/editor.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace console {
namespace {

std::string EditorCommand() {
    for (const char* name : {"VISUAL", "EDITOR"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    return "vi";
}

}  // namespace

Editor::Editor(const std::string& path, std::uint32_t line, LiveView& view, RawKeys& keys)
    : view_(view), keys_(keys), command_(EditorCommand()) {
    // Made before the fork: the child of a process with threads allocates nothing.
    const std::string script = command_ + " \"$@\"";  // the command may hold its own arguments
    const std::string at = "+" + std::to_string(line);
    // The word after the script becomes the shell's $0 and the rest its "$@", so nano -w at row 12
    // runs as nano -w +12 FILE.
    const char* const argv[] = {"sh", "-c", script.c_str(), command_.c_str(), at.c_str(), path.c_str(), nullptr};
    view_.Suspend();
    keys_.Suspend();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A signal mask survives fork and exec, so signals blocked here would stay blocked in the
        // editor.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (!::isatty(STDOUT_FILENO)) ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execv("/bin/sh", const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (pid_ < 0) {
        problem_ = "cannot run the editor: " + std::string(std::strerror(errno));
        keys_.Resume();
        view_.Resume();
    }
}

Editor::~Editor() {
    if (pid_ <= 0) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Ended(status);
}

bool Editor::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    Ended(status);
    return false;
}

void Editor::Ended(int status) {
    pid_ = -1;
    // Status 127 comes from the child's own _exit and also from a shell that cannot find the
    // command.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        problem_ = "cannot run the editor '" + command_ + "' (VISUAL or EDITOR names it)";
    keys_.Resume();
    view_.Resume();
}

}  // namespace console

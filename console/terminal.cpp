#include "console/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "console/stop_signal.hpp"

namespace console {
namespace {

// Everything here is read by the signal handler, and by the threads that
// draw: lock-free atomics, set before the handlers are installed and
// cleared after they are gone.
// Each change is wanted (…Active) while its holder lives and the terminal
// is not lent; it is made (…Made) only while speaker is the terminal's
// foreground job: a job in the background (started with &, or bg after
// Ctrl-Z) that set the mode would be stopped by the terminal, and one that
// drew would draw over the shell. On fg it is made.
using Flag = std::atomic<int>;
static_assert(Flag::is_always_lock_free);
termios savedMode, rawMode;  // written once, under `making`, before modeSaved
Flag modeSaved{0};
Flag rawActive{0};
Flag rawMade{0};
Flag screenActive{0};
Flag screenMade{0};
Flag screenGone{0};
Flag redraw{0};
// A change being made: a thread, or a handler that lands meanwhile, that
// finds it so leaves it to the one at it.
Flag making{0};
int holders = 0;  // RawKeys and FullScreen alive: the handlers are installed while > 0

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction previous[std::size(Signals)];

// The alternate screen with the cursor hidden, and back (attributes reset,
// cursor shown, the screen as it was before).
constexpr char EnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[2J";
constexpr char LeaveScreen[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

void WriteAll(const char* text, std::size_t size) {  // async-signal-safe
    while (size > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Whether this process's group has the terminal of `fd` (true where it is
// no terminal). Async-signal-safe.
bool Foreground(int fd) {
    const pid_t group = ::tcgetpgrp(fd);
    return group < 0 || group == ::getpgrp();
}

// The changes made, where wanted and in the foreground, and undone.
// Async-signal-safe.
void MakeRaw() {
    if (!rawActive || rawMade || !Foreground(STDIN_FILENO) || making.exchange(1)) return;
    // The mode to give back is the one found the first time in the
    // foreground: in the background the shell's own may be set.
    if (!modeSaved && ::tcgetattr(STDIN_FILENO, &savedMode) == 0) {
        rawMode = savedMode;
        rawMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        rawMode.c_cc[VMIN] = 0;
        rawMode.c_cc[VTIME] = 0;
        modeSaved = 1;
    }
    if (modeSaved && !rawMade) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
        rawMade = 1;
    }
    making = 0;
}
void UndoRaw() {
    if (rawMade.exchange(0)) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}
void Enter() {
    if (!screenActive || screenMade || screenGone || !Foreground(STDERR_FILENO) || screenMade.exchange(1)) return;
    redraw = 1;
    WriteAll(EnterScreen, sizeof EnterScreen - 1);
}
void Leave() {
    if (screenMade.exchange(0)) WriteAll(LeaveScreen, sizeof LeaveScreen - 1);
}

std::size_t SignalIndex(int signal) {
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        if (Signals[i] == signal) return i;
    return 0;
}

void Install(int signal);

// Both changes come back on fg (not on bg); the view draws its screen anew.
void Resume() {
    MakeRaw();
    Enter();
}

extern "C" void OnTerminalSignal(int signal) {
    const int saved = errno;
    const std::size_t i = SignalIndex(signal);
    if (signal == SIGCONT) {
        Resume();
        errno = saved;
        return;
    }
    UndoRaw();
    if (signal == SIGTSTP) {
        // Stop as the default would, the terminal given back; on fg the
        // raw mode and the screen come back.
        Leave();
        RaiseWithDefaultAction(SIGTSTP);
        Install(SIGTSTP);
        errno = saved;
        return;
    }
    const struct sigaction& before = previous[i];
    // The first Ctrl-C only asks speaker to stop: the view stays until the
    // play has wound down. A signal that ends the process leaves it now.
    const bool isStop = signal == SIGINT || signal == SIGTERM;
    const bool ends = before.sa_handler == SIG_DFL || (isStop && StopOnSignal::Signalled());
    if (ends && screenActive && !screenGone) {
        Leave();
        screenGone = 1;
    }
    if (before.sa_handler == SIG_IGN) {
    } else if (before.sa_handler == SIG_DFL) {
        std::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered as the handler returns
    } else if ((before.sa_flags & SA_SIGINFO) == 0) {
        before.sa_handler(signal);  // speaker's own stop (stop_signal.hpp)
    }
    errno = saved;
}

void Install(int signal) {
    struct sigaction action {};
    action.sa_handler = OnTerminalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // as the stop's own handler: blocking calls see EINTR
    ::sigaction(signal, &action, nullptr);
}

void Hold() {
    if (holders++ > 0) return;
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], nullptr, &previous[i]);
        Install(Signals[i]);
    }
}

void Release() {
    if (--holders > 0) return;
    for (std::size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &previous[i], nullptr);
}

}  // namespace

bool TerminalSize(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return false;
    columns = size.ws_col;
    rows = size.ws_row;
    return true;
}

RawKeys::RawKeys() {
    if (!::isatty(STDIN_FILENO)) return;
    modeSaved = 0;
    rawActive = 1;
    Hold();
    MakeRaw();
    active_ = true;
}

void RawKeys::Suspend() {
    if (!active_) return;
    rawActive = 0;
    UndoRaw();
}

void RawKeys::Resume() {
    if (!active_) return;
    rawActive = 1;
    MakeRaw();
}

bool RawKeys::Made() { return rawMade != 0; }

RawKeys::~RawKeys() {
    if (!active_) return;
    rawActive = 0;
    UndoRaw();
    Release();
}

FullScreen::FullScreen() {
    screenGone = 0;
    redraw = 0;
    screenActive = 1;
    Hold();
    Enter();
}

FullScreen::~FullScreen() {
    Leave();
    screenActive = 0;
    Release();
}

void FullScreen::Suspend() {
    if (!screenActive) return;
    screenActive = 0;
    Leave();
}

void FullScreen::Resume() {
    if (screenActive) return;
    screenActive = 1;
    Enter();
}

bool FullScreen::TakeRedraw() {
    return redraw.exchange(0) != 0;
}

bool FullScreen::Gone() { return screenGone != 0; }

void FullScreen::Draw(std::string_view text) {
    if (screenMade && !screenGone) WriteAll(text.data(), text.size());
}

bool InForeground() { return Foreground(STDERR_FILENO); }

void TakeTerminal() {
    MakeRaw();
    Enter();
}

}  // namespace console

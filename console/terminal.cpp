#include "console/terminal.hpp"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "console/stop_signal.hpp"

namespace console {
namespace {

// Everything here is read by the signal handler: plain globals, set before
// the handlers are installed and cleared after they are gone.
termios savedMode, rawMode;
volatile std::sig_atomic_t rawActive = 0;
volatile std::sig_atomic_t screenActive = 0;
volatile std::sig_atomic_t screenGone = 0;
volatile std::sig_atomic_t redraw = 0;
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

void Enter() { WriteAll(EnterScreen, sizeof EnterScreen - 1); }
void Leave() { WriteAll(LeaveScreen, sizeof LeaveScreen - 1); }

std::size_t SignalIndex(int signal) {
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        if (Signals[i] == signal) return i;
    return 0;
}

void Install(int signal);

// Both changes come back on fg; the view draws its screen anew.
void Resume() {
    if (rawActive) ::tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
    if (screenActive && !screenGone) {
        Enter();
        redraw = 1;
    }
}

extern "C" void OnTerminalSignal(int signal) {
    const int saved = errno;
    const std::size_t i = SignalIndex(signal);
    if (signal == SIGCONT) {
        Resume();
        errno = saved;
        return;
    }
    if (rawActive) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    if (signal == SIGTSTP) {
        // Stop as the default would, the terminal given back; on fg the
        // raw mode and the screen come back.
        if (screenActive && !screenGone) Leave();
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
        screenGone = 1;
        Leave();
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
    if (::tcgetattr(STDIN_FILENO, &savedMode) != 0) return;
    rawMode = savedMode;
    rawMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    rawMode.c_cc[VMIN] = 0;
    rawMode.c_cc[VTIME] = 0;
    rawActive = 1;
    Hold();
    ::tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
    active_ = true;
}

void RawKeys::Suspend() {
    if (!active_) return;
    rawActive = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void RawKeys::Resume() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &rawMode);
    rawActive = 1;
}

RawKeys::~RawKeys() {
    if (!active_) return;
    rawActive = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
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
    if (!screenGone && screenActive) Leave();
    screenActive = 0;
    Release();
}

void FullScreen::Suspend() {
    if (!screenActive) return;
    screenActive = 0;
    if (!screenGone) Leave();
}

void FullScreen::Resume() {
    if (screenActive) return;
    screenActive = 1;
    if (!screenGone) {
        Enter();
        redraw = 1;
    }
}

bool FullScreen::TakeRedraw() {
    if (!redraw) return false;
    redraw = 0;
    return true;
}

bool FullScreen::Gone() { return screenGone != 0; }

void FullScreen::Draw(std::string_view text) {
    if (!screenGone) WriteAll(text.data(), text.size());
}

}  // namespace console

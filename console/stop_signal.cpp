#include "console/stop_signal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "files/atomic_file.hpp"

namespace console {
namespace {

constexpr int StopSignals[] = {SIGINT, SIGTERM};

std::atomic<audio::AudioSink*> sinks[2];
// The self-pipe: the handler writes a byte, which wakes a poll on the read
// end in whichever thread waits (the signal may land in any of them).
int wake[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;  // the first stop signal, or 0
struct sigaction previous[2];
static_assert(std::atomic<audio::AudioSink*>::is_always_lock_free);

extern "C" void OnSignal(int signal) {
    if (signalled != 0) {
        // Asked twice: the stop is taking too long. End now, leaving no
        // temporary file behind.
        files::RemoveTemporaries();
        std::signal(signal, SIG_DFL);
        ::raise(signal);  // delivered as this handler returns
        return;
    }
    signalled = signal;
    for (auto& s : sinks)
        if (audio::AudioSink* sink = s.load()) sink->RequestStop();  // async-signal-safe
    if (wake[1] >= 0) {
        const int saved = errno;
        const char byte = 1;
        (void)!::write(wake[1], &byte, 1);  // non-blocking: a full pipe is awake already
        errno = saved;
    }
}

// Made once, before any handler can write to it; both ends close on exec.
void OpenWakePipe() {
    if (wake[0] >= 0) return;
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
}

}  // namespace

Interrupted::Interrupted() : std::runtime_error("interrupted"), signal(signalled != 0 ? signalled : SIGINT) {}

StopOnSignal::StopOnSignal(audio::AudioSink* first, audio::AudioSink* second) {
    OpenWakePipe();
    sinks[0] = first;
    sinks[1] = second;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a write blocked on a pipe returns EINTR and sees the stop
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) ::sigaction(StopSignals[i], &action, &previous[i]);
}

StopOnSignal::~StopOnSignal() {
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) ::sigaction(StopSignals[i], &previous[i], nullptr);
    sinks[0] = nullptr;
    sinks[1] = nullptr;
}

bool StopOnSignal::Signalled() { return signalled != 0; }

int StopOnSignal::WakeFd() { return wake[0]; }

void RaiseWithDefaultAction(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

void EndBySignal(int signal) {
    std::fflush(nullptr);
    files::RemoveTemporaries();
    RaiseWithDefaultAction(signal);
    ::_exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace console

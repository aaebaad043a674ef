/*
 * Turns SIGINT and SIGTERM into stop requests for up to two registered sinks, and a flag that
 * Signalled reads; the flag is never cleared, so it outlasts the object.
 */
#include "cli/stop_signal.hpp"

#include <atomic>
#include <csignal>

namespace cli {
namespace {

std::atomic<audio::AudioSink*> sinks[2];
volatile std::sig_atomic_t signalled = 0;
static_assert(std::atomic<audio::AudioSink*>::is_always_lock_free);

extern "C" void OnSignal(int) {
    signalled = 1;
    for (auto& s : sinks)
        if (audio::AudioSink* sink = s.load()) sink->RequestStop();  // async-signal-safe
}

}  // namespace

StopOnSignal::StopOnSignal(audio::AudioSink* first, audio::AudioSink* second) {
    // Stored before the handlers go in, so that the first signal finds them.
    sinks[0] = first;
    sinks[1] = second;
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
}

StopOnSignal::~StopOnSignal() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    sinks[0] = nullptr;
    sinks[1] = nullptr;
}

bool StopOnSignal::Signalled() { return signalled != 0; }

}  // namespace cli

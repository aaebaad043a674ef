#pragma once
// Ctrl-C while sound is produced: the sinks are asked to stop (they throw
// audio::PlaybackStopped out of the producer and are aborted: the device
// falls silent, no half-written file stays), and the command then ends by
// the same signal, as a shell expects: a loop of commands stops with it.
#include <stdexcept>

#include "audio/audio_sink.hpp"

namespace console {

// Thrown by a command that was stopped by a signal; main then calls
// EndBySignal(signal).
struct Interrupted : std::runtime_error {
    Interrupted();
    int signal;  // SIGINT or SIGTERM
};

// While alive, SIGINT and SIGTERM request a stop of the given sinks (up to
// two: an outer one and the device or file behind it). A second signal ends
// the process at once, removing temporary files. Blocking writes into pipes
// are interrupted rather than resumed, so the stop reaches them; a thread
// that waits for keys polls WakeFd as well (the signal may land in another).
class StopOnSignal {
public:
    explicit StopOnSignal(audio::AudioSink* first, audio::AudioSink* second = nullptr);
    ~StopOnSignal();  // the handlers from before come back
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    static bool Signalled();
    // Readable once a stop signal has come (the read end of a self-pipe,
    // never drained: it stays readable); -1 before the first StopOnSignal.
    static int WakeFd();
};

// Takes `signal` with its default action now, even from inside its own
// handler (where it is blocked): a stop signal stops the process there and
// returns once it is continued. Async-signal-safe.
void RaiseWithDefaultAction(int signal);

// Ends the process by `signal` with its default action (so that the parent
// sees death by that signal, not an exit code).
[[noreturn]] void EndBySignal(int signal);

}  // namespace console

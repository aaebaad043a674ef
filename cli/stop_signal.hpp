#pragma once
// Ctrl-C while sound is produced: the sinks are asked to stop (they throw
// audio::PlaybackStopped out of the producer), and the command exits 130.
#include <stdexcept>

#include "audio/audio_sink.hpp"

namespace cli {

// Thrown by a command that was stopped by a signal; main exits 130.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// While alive, SIGINT and SIGTERM request a stop of the given sinks
// (up to two: an outer one and the device or file behind it).
class StopOnSignal {
public:
    explicit StopOnSignal(audio::AudioSink* first, audio::AudioSink* second = nullptr);
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;
    static bool Signalled();
};

}  // namespace cli

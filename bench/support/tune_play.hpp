#pragma once
// What the player benches share: a built-in tune played on an engine, and
// the CPU time a run takes.
#include <ctime>
#include <memory>

#include "music/music.hpp"
#include "tunes/tunes.hpp"

namespace bench {

// Builds `tune` on `engine` and plays it.
inline void PlayTune(const tunes::Tune& tune, music::Engine& engine) {
    auto music = std::make_unique<music::Music>(engine);
    tune.build(*music);
    music->Play();
}

// The process's CPU time so far, in seconds.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace bench

/*
 * Finds a built-in tune by name, opens the sound device, and lets the player call back with an
 * engine on which the tune is built and played; an exception on the way becomes a message and exit
 * code 1.
 */
#include "programs/program_frame.hpp"

#include <cstdio>
#include <exception>
#include <memory>

#include "audio/output/device_sink.hpp"
#include "music/music.hpp"
#include "player/play.hpp"
#include "tunes/tunes.hpp"

namespace programs {

int RunProgram(const char* name) {
    const tunes::Tune* tune = tunes::FindTune(name);
    if (tune == nullptr) return 1;
    // Declared outside the try block so that the handler can still reach it.
    std::unique_ptr<audio::output::DeviceSink> device;
    try {
        audio::output::DeviceOptions options;
        options.applicationName = name;
        device = std::make_unique<audio::output::DeviceSink>(48000, options);
        player::PlaySettings settings;
        settings.engine = tune->engine;
        player::PlayOn(settings, *device, [&](music::Engine& engine) {
            // The library's initialisation follows the engine's, as the
            // programs' modules are ordered; then the main body.
            auto music = std::make_unique<music::Music>(engine);
            tune->build(*music);
            music->Play();
        });
        return 0;
    } catch (const std::exception& e) {
        // Still null if the exception came before the device was fully constructed, which leaves
        // nothing to abort.
        if (device) device->Abort();
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace programs

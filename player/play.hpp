#pragma once
// Plays on a virtual PC with the chosen engine, its speaker rendered into an
// audio sink: what the programs and `speaker play/render` share.
#include <functional>
#include <optional>

#include "audio/audio_sink.hpp"
#include "audio/speaker_model.hpp"
#include "music/engine.hpp"
#include "synth/engines.hpp"

namespace player {

struct PlaySettings {
    synth::EngineKind engine = synth::EngineKind::Pulse;
    double speed = 1.0;  // a faster PC plays higher and faster
    audio::SpeakerModel model = audio::SpeakerModel::Pc;
    std::optional<double> endSeconds;  // stop there, ending the sound cleanly
};

// Powers on a virtual PC (the engine's initialisation runs here), hands its
// engine to `play`, renders everything the speaker does into `sink`, and
// completes the sink. Whatever the sink throws (a stop request, an output
// error) passes through; the caller then aborts the sink.
void PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play);

// The frame of trio, solo and duet: plays the named built-in tune on the
// default sound device in real time and returns the exit code. Without a
// device: one line on standard error and 1.
int RunProgram(const char* name);

}  // namespace player

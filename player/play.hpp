#pragma once
// Plays on a virtual PC with the chosen engine, its speaker rendered into an
// audio sink: what the programs and `speaker play/render` share.
#include <functional>
#include <optional>

#include "audio/audio_sink.hpp"
#include "audio/speaker_model.hpp"
#include "audio/stream_cut.hpp"
#include "music/engine.hpp"
#include "synth/engines.hpp"

namespace player {

struct PlaySettings {
    synth::EngineKind engine = synth::EngineKind::Pulse;
    double speed = 1.0;  // a faster PC plays higher and faster
    audio::SpeakerModel model = audio::SpeakerModel::Pc;
    std::optional<double> endSeconds;  // stop there, ending the sound cleanly
    // Start the sound there (start_cut.hpp): the machine runs from the
    // beginning, the output is that part of the whole render.
    double startSeconds = 0;
    // Asked at least every StopPollSeconds of sound; once it says true, the
    // sound ends where it is, as at an end time (a short fade to rest).
    std::function<bool()> stopRequested;
    // Render from the engines' level changes (audio/level_renderer.hpp)
    // where the slot grid fits the output rate exactly and the play starts
    // at the beginning; elsewhere, or when false, from the port writes'
    // edges (the reference).
    bool fromLevels = true;
};

// How often stopRequested is asked, in seconds of sound.
inline constexpr double StopPollSeconds = 0.02;

// TuneEnd, EndTime (at PlaySettings::endSeconds) or Stopped (where
// stopRequested said so).
using Ending = audio::StreamEnding;

// Powers on a virtual PC (the engine's initialisation runs here), hands its
// engine to `play`, and renders everything the speaker does into `sink`.
// At the tune's end or the end time the sink is completed (Finish); after a
// stop it is left to the caller, who plays it out (Finish) or drops it
// (Abort). Whatever the sink throws (a stop request, an output error)
// passes through; the caller then aborts the sink.
Ending PlayOn(const PlaySettings& settings, audio::AudioSink& sink, const std::function<void(music::Engine&)>& play);

}  // namespace player

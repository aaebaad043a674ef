// The library's entry points and lifecycle.
#include "music/music.hpp"

namespace music {

Music::Music() {
    score_.events[0] = ScoreEvent{{EndEvent, 0, 0}};
    score_.count = 0;
    for (VoiceState& v : voices_) v = VoiceState{0, One(), One(), 4, 0};
}

Music::Music(music::Engine& engine) : Music() { engine_ = &engine; }

void Music::SetTickLength(std::uint16_t tickLength) {
    if (score_.events[0].byte[0] != TickEvent) {
        // The notes may fill the score to the last event; the TickEvent then
        // has no room, and the score stays as it is, playing at the engine's
        // own tick length.
        if (!HasRoomFor(1)) {
            log_.Record(Diagnostic{Problem::NoRoomForTickEvent, 0, 0, 0, 0, 0, 0});
            return;
        }
        Insert(0);
        score_.events[0].byte[0] = TickEvent;
    }
    score_.events[0].byte[1] = static_cast<std::uint8_t>(tickLength & 0xFF);
    score_.events[0].byte[2] = static_cast<std::uint8_t>(tickLength >> 8);
}

void Music::Play() {
    if (engine_ == nullptr) return;
    engine_->PlayScore(reinterpret_cast<const std::uint8_t*>(score_.events.data()), ScoreBytes);
}

void Music::Report(Problem p) {
    log_.Record(Diagnostic{p, at_.voice, at_.column, at_.character, at_.accidental, 0, 0});
}

void Music::ReportNote(Problem p, std::uint8_t octave, std::uint8_t pitch) {
    log_.Record(Diagnostic{p, at_.voice, at_.column, at_.character, at_.accidental, octave, pitch});
}

}  // namespace music

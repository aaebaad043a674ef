// Where each note of a score lies in base ticks and in seconds, and the bar
// length its rhythm shows (synth/rhythm.hpp: the MIDI export's too).
#include <cstdio>
#include <utility>

#include "export/file_names.hpp"
#include "export/piano_roll.hpp"
#include "synth/engines.hpp"
#include "synth/rhythm.hpp"
#include "synth/timeline.hpp"

namespace exports::roll {

// Seconds come from the timeline's sample counts divided by the sample rate at this speed; ticks,
// notes and the bar come from the rhythm, which is built on the same timeline.
TimedTune TimeNotes(const music::Music& music, synth::EngineKind engine, std::optional<std::uint16_t> tickLength,
                      double speed, std::span<const music::PlacedNote> placed) {
    TimedTune tune;
    const music::Score& score = music.score();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    const synth::Timeline timeline = synth::MakeTimeline(engine, bytes, music::ScoreBytes, tickLength.value_or(synth::StartTickLength));
    const double rate = synth::SamplesPerSecond(engine, speed);

    // The notes in base ticks and the bar they show; here their seconds.
    synth::Rhythm rhythm = synth::RhythmOf(score, timeline, placed);
    // Moved, not copied: from here on read tune.chordTicks, not rhythm.chordTicks.
    tune.chordTicks = std::move(rhythm.chordTicks);
    tune.totalTicks = rhythm.totalTicks;
    tune.barTicks = rhythm.barTicks;
    // One index serves both lists, so the timeline must hold at least as many chords as
    // chordTicks.
    for (std::size_t c = 0; c < tune.chordTicks.size(); ++c) {
        tune.chordStart.push_back(double(timeline.chords[c].start) / rate);
        tune.chordSeconds.push_back(double(timeline.chords[c].samples) / rate);
    }
    tune.seconds = double(timeline.totalSamples) / rate;
    tune.notes.reserve(rhythm.notes.size());
    for (const synth::TickNote& n : rhythm.notes) {
        // Inclusive: a note from chord 4 covering 3 chords ends in chord 6. A count of 0 would
        // break this.
        const std::size_t last = n.firstChord + n.chords - 1;
        const double start = tune.chordStart[n.firstChord];
        // Values go in by position, so they must keep the order of TimedNote's fields. The length
        // runs to the end of the last chord: start 1.0, last chord at 1.5 lasting 0.5, gives 1.0
        // s.
        tune.notes.push_back({n.voice, n.pitch, n.startTicks, n.ticks, start,
                              tune.chordStart[last] + tune.chordSeconds[last] - start, n.firstChord, n.chords,
                              n.accidental});
    }
    return tune;
}

std::string Title(const ExportInput& input, const TimedTune& tune) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", tune.seconds);
    // Without a tick length this shows the same default that TimeNotes uses.
    std::string title = std::string(BaseName(input.tuneName)) + " \u00b7 " + std::string(synth::Describe(input.engine).title) +
                        " \u00b7 tick " + std::to_string(input.tickLength.value_or(synth::StartTickLength)) + " \u00b7 " + length;
    // Normal speed is left out; %g drops trailing zeros, so 1.50 reads "at speed 1.5".
    if (input.speed != 1.0) {
        char speed[32];
        std::snprintf(speed, sizeof speed, " at speed %g", input.speed);
        title += speed;
    }
    return title;
}

}  // namespace exports::roll

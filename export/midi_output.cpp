#include "export/midi_output.hpp"

#include <cstdio>
#include <stdexcept>

#include "export/midi/midi_export.hpp"
#include "export/output_file.hpp"
#include "music/chord_walk.hpp"
#include "synth/rhythm.hpp"

namespace exports {

ExportReport WriteMidi(const ExportInput& input, const OutputTarget& target) {
    midi::ExportSettings s;
    s.title = input.tuneName;
    s.engine = input.engine;
    s.tickLength = input.tickLength;
    s.speed = input.speed;
    s.concert = input.options.midi.concert;
    // The meter the piano roll draws its bar lines by.
    s.barLength = synth::BarOf(input.music.score(), input.engine, input.placed);
    // A score with chords had notes placed into it: none here means the
    // caller left them out.
    if (input.placed.empty() && music::Chords(input.music.score()).begin() != std::default_sentinel)
        throw std::logic_error("a MIDI export needs the notes placed into the score (ExportInput::placed)");
    midi::MidiSummary held;
    const std::vector<std::uint8_t> bytes = midi::MakeMidi(input.music, input.placed, s, &held);
    WriteOutputFile(target.path, bytes, target.overwrite);
    // "x.mid (a MIDI file: 3 voices, 412 notes, 84.7 seconds)"
    char text[96];
    std::snprintf(text, sizeof text, " (a MIDI file: %d voice%s, %zu notes, %.1f seconds)", held.voices,
                  held.voices == 1 ? "" : "s", held.notes, held.seconds);
    ExportReport report;
    report.wrote = target.path + text;
    return report;
}

}  // namespace exports

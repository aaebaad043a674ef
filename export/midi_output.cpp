#include "export/midi_output.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "export/midi/midi_export.hpp"
#include "export/output_file.hpp"
#include "music/chord_walk.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"

namespace exports {

ExportReport WriteMidi(const ExportInput& input, const OutputTarget& target) {
    midi::ExportSettings s;
    s.title = input.tuneName;
    s.engine = input.engine;
    s.tickLength = input.tickLength;
    s.speed = input.speed;
    s.concert = input.options.midi.concert;
    // A score with chords had notes placed into it: none here means the
    // caller left them out.
    if (input.placed.empty() && music::Chords(input.music.score()).begin() != std::default_sentinel)
        throw std::logic_error("a MIDI export needs the notes placed into the score (ExportInput::placed)");
    const std::vector<std::uint8_t> bytes = midi::MakeMidi(input.music, input.placed, s);
    WriteOutputFile(target.path, bytes, target.overwrite);
    // "x.mid (a MIDI file: 3 voices, 412 notes, 84.7 seconds)"
    std::size_t notes = 0;
    std::array<bool, music::MaxVoices> sounds{};
    for (const midi::ScoreNote& n : midi::NotesOf(input.music, input.placed))
        if (n.pitch != 0) ++notes, sounds[n.voice - 1] = true;
    const auto voices = std::count(sounds.begin(), sounds.end(), true);
    const synth::Timeline timeline =
        synth::MakeTimeline(s.engine, reinterpret_cast<const std::uint8_t*>(input.music.score().events.data()),
                            music::ScoreBytes, s.tickLength.value_or(100));
    char text[96];
    std::snprintf(text, sizeof text, " (a MIDI file: %ld voice%s, %zu notes, %.1f seconds)", static_cast<long>(voices),
                  voices == 1 ? "" : "s", notes,
                  static_cast<double>(timeline.totalSamples) / synth::SamplesPerSecond(s.engine, s.speed));
    ExportReport report;
    report.wrote = target.path + text;
    return report;
}

}  // namespace exports

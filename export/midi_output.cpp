#include "export/midi_output.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>

#include "export/midi/midi_export.hpp"
#include "export/output_file.hpp"
#include "music/note_view.hpp"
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
    // The notes as placed come from the recorder the command set on the
    // score before building it.
    const auto* recorder = dynamic_cast<const music::NoteRecorder*>(input.music.noteObserver());
    if (recorder == nullptr) throw std::logic_error("a MIDI export needs the score built with a NoteRecorder");
    const std::vector<std::uint8_t> bytes = midi::MakeMidi(input.music, recorder->notes(), s);
    WriteOutputFile(target.path, bytes, target.overwrite);
    // "x.mid (a MIDI file: 3 voices, 412 notes, 84.7 seconds)"
    std::size_t notes = 0;
    std::array<bool, music::MaxVoices> sounds{};
    for (const midi::ScoreNote& n : midi::NotesOf(input.music, recorder->notes()))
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

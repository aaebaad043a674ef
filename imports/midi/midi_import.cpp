#include "imports/midi/midi_import.hpp"

#include "imports/midi/changes.hpp"
#include "imports/midi/file_notes.hpp"
#include "imports/midi/parts.hpp"
#include "imports/midi/pitches.hpp"
#include "imports/midi/quantise.hpp"
#include "imports/midi/tune_text.hpp"

namespace imports::midi {
namespace {

// The moves of the notes that reached a voice, counted by voice.
void CountMoves(const Voices& voices, Report& report) {
    for (std::size_t v = 0; v < 3; ++v)
        for (const Note& n : voices.notes[v]) {
            if (n.partMoved != 0) report.Count(Change::PartMoved, static_cast<int>(v), n.track, n.start, n.partMoved);
            if (n.aloneMoved != 0) report.Count(Change::NoteMoved, static_cast<int>(v), n.track, n.start, n.aloneMoved);
        }
}

}  // namespace

ImportResult ImportMidi(const File& file, const ImportSettings& settings) {
    FileNotes read = ReadNotes(file);
    const synth::EngineKind engine =
        settings.engine ? *settings.engine : read.own.engine.value_or(synth::EngineKind::Wave);
    const bool concert = settings.concert || read.own.concert;
    const double speed = read.own.present ? read.own.speed : 1.0;
    const Timeline timeline = Quantise(file, read, settings.grid);
    Report report(settings.sourceName, timeline);
    SetPitches(read.notes, engine, concert, speed, report);
    const Voices voices = ChooseVoices(file, read, settings.voices, report);
    if (voices.empty())
        throw FormatError(settings.voices.empty() ? "no notes to import" : "no notes in the tracks or channels --voices names");
    const Tempo tempo = ChooseTempo(read, timeline, voices.end(), engine, speed, settings.engine.has_value());
    for (const Tempo::Warning& w : tempo.warnings) report.Warn(1, w.at, w.text);
    CountMoves(voices, report);
    ImportResult result;
    result.tune = WriteTuneText(read, timeline, voices, tempo, {settings.sourceName, engine, settings.grid.has_value()}, report);
    result.warnings = report.Finish(read.trackNames);
    return result;
}

}  // namespace imports::midi

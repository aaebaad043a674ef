#include "imports/midi/midi_import.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>

#include "export/midi/midi_summary.hpp"
#include "imports/midi/changes.hpp"
#include "imports/midi/file_notes.hpp"
#include "imports/midi/key_guess.hpp"
#include "imports/midi/parts.hpp"
#include "imports/midi/pitches.hpp"
#include "imports/midi/quantise.hpp"
#include "imports/midi/tune_text.hpp"

namespace imports::midi {
namespace {

constexpr double SameLength = 0.01;  // within this the tune and the file last alike to a listener

// The moves of the notes that reached a voice, counted by voice; a move
// --octave chose is no change of the import's to warn of.
void CountMoves(const Voices& voices, const OctaveMoves& chosen, Report& report) {
    for (std::size_t v = 0; v < 3; ++v)
        for (const Note& n : voices.notes[v]) {
            const bool part = n.partMoved != 0 && !chosen[v];
            if (part) report.Count(Change::PartMoved, static_cast<int>(v), n.track, n.start, n.partMoved);
            if (n.aloneMoved != 0) report.Count(Change::NoteMoved, static_cast<int>(v), n.track, n.start, n.aloneMoved);
            if (part || n.aloneMoved != 0) ++report.moved;
        }
}

struct Attempt {
    ImportResult result;
    std::optional<double> off;  // with tempos written into the lengths and rounded: its length's distance from the file's
    std::uint32_t grid, ownGrid;
    bool folded;  // the file's tempos written into the lengths
};

// `coarser`: a grid in place of the one that fits, the notes rounded to it.
Attempt Import(const File& file, const ImportSettings& settings, std::optional<std::uint32_t> foldGrid,
               std::optional<std::uint32_t> coarser = std::nullopt) {
    FileNotes read = ReadNotes(file);
    const synth::EngineKind engine =
        settings.engine ? *settings.engine : read.own.engine.value_or(synth::EngineKind::Wave);
    const bool concert = settings.concert || read.own.concert;
    const double speed = read.own.present ? read.own.speed : 1.0;
    Timeline timeline = Quantise(file, read, coarser ? coarser : settings.grid, foldGrid);
    if (coarser) timeline.gridFits = false;
    Report report(settings.sourceName, timeline);
    SetPitches(read.notes, engine, concert, speed);
    Voices voices = ChooseVoices(file, read, settings.voices, timeline.grid, report);
    if (voices.empty()) {
        // Drums are never chosen by themselves, but a file of drums alone
        // has notes: the one way to them is said.
        const bool drums = std::any_of(read.notes.begin(), read.notes.end(),
                                       [](const Note& n) { return n.channel == exports::midi::DrumChannel; });
        throw FormatError(drums ? "no notes to import but drums (channel 10), which --voices c10 takes" : "no notes to import");
    }
    for (std::size_t v = 0; v < 3; ++v)
        if (settings.octaves[v]) MoveByHand(voices.notes[v], *settings.octaves[v]);
    // A file of this project's sets no key: it comes back spelled as it
    // always has, its score the same whatever the spelling.
    std::optional<std::string> guessed;
    if (read.keys.empty() && !read.own.present) {
        const GuessedKey key = GuessKey(voices);
        read.keys.push_back(key.signature);
        guessed = key.name;
    }
    Tempo tempo = ChooseTempo(read, timeline, voices.end(), engine, speed, settings.engine.has_value());
    for (const Tempo::Warning& w : tempo.warnings) report.Warn(w.track, w.at, w.text);
    CountMoves(voices, settings.octaves, report);
    const TextSettings text{settings.sourceName, engine, settings.grid.has_value(), settings.octaves, guessed};
    FittedTune fitted = FitTick(
        WriteTuneText(read, timeline, voices, tempo, text, report),
        timeline, tempo, engine, speed,
        read.own.present ? std::max(voices.end(), timeline.Units(read.endTick)) : voices.end());
    if (fitted.warning) report.Warn(fitted.warning->track, fitted.warning->at, fitted.warning->text);
    Attempt out{{}, timeline.rounded || !timeline.fold ? fitted.off : std::nullopt, timeline.grid, timeline.ownGrid,
                timeline.fold != nullptr};
    out.result.tune = std::move(fitted.tune);
    out.result.warnings = report.Finish(read.trackNames);
    for (std::size_t v = 3; v-- > 0;)
        if (settings.octaves[v] && voices.notes[v].empty())
            out.result.warnings.insert(out.result.warnings.begin(), settings.sourceName + ": warning: --octave moves voice " +
                                                                        std::to_string(v + 1) + ", which has no notes");
    return out;
}

}  // namespace

ImportResult ImportMidi(const File& file, const ImportSettings& settings) {
    Attempt best = Import(file, settings, std::nullopt);
    if (settings.grid || !best.off || *best.off <= SameLength) return std::move(best.result);
    if (!best.folded) {
        // One tempo, but a fine grid's many length changes lose the
        // engine's tick length a part at a time (a note of 43/48 and a rest
        // of 5/48 to every beat): the finest coarser grid whose rounding
        // keeps the tune's length within 1% of the file's, each time moved
        // by less than half its step.
        const std::uint32_t fine = best.grid;
        for (auto g = std::rbegin(Grids); g != std::rend(Grids); ++g) {
            if (*g >= fine || fine % *g != 0) continue;
            Attempt other = Import(file, settings, std::nullopt, *g);
            if (!other.off) return std::move(other.result);
            if (*other.off < *best.off) best = std::move(other);
        }
        return std::move(best.result);
    }
    // Each length change truncates the engine's tick length, and a tune of
    // many changes plays slower for it; on another grid the lengths change
    // otherwise, so the grid that keeps the times nearest (finest first)
    // and the tune's length within 1% of the file's is taken.
    for (auto g = std::rbegin(Grids); g != std::rend(Grids); ++g) {
        if (*g % best.ownGrid != 0 || *g == best.grid) continue;
        Attempt other = Import(file, settings, *g);
        const bool better = other.off && *other.off < *best.off;
        if (better) best = std::move(other);
        if (better && *best.off <= SameLength) break;
    }
    return std::move(best.result);
}

}  // namespace imports::midi

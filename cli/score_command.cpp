// speaker score: the built score, one event per line, or its statistics.
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "console/progress.hpp"
#include "export/piano_roll.hpp"
#include "music/chord_walk.hpp"
#include "music/note_view.hpp"
#include "tunefile/tune_source.hpp"

namespace cli {
namespace {

struct ScoreOptions {
    std::string tune;
    std::optional<int> tick;  // none: the tune's own
    bool stats = false;
    bool notes = false;
};

void PrintStats(const music::Music& m) {
    const music::Score& s = m.score();
    unsigned chords = 0, scales = 0;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        // The predicates add 0 or 1. An event of neither kind, such as a tick length change, shows
        // only in the event count.
        scales += music::IsScale(s.events[i]);
        chords += music::IsChord(s.events[i]);
    }
    std::printf("events %u\nchords %u\nscale events %u\npeak %u\n", unsigned{s.count}, chords, scales,
                unsigned{m.peakCount()});
}

void PrintEvents(const music::Music& m) {
    const music::Score& s = m.score();
    // The bound is inclusive, so the event at index count is printed too: a count of 5 gives six
    // lines, one more than --stats reports.
    for (std::uint16_t i = 0; i <= s.count; ++i) {
        const auto& b = s.events[i].byte;
        std::printf("%02X %02X %02X\n", b[0], b[1], b[2]);
    }
}

// --notes: each event's hex bytes, and beside a chord its time and length
// (seconds at the tune's engine, and base ticks) and the three voices' notes;
// a note still sounding from an earlier chord is in parentheses.
void PrintNotes(const music::Music& m, const tunefile::LoadedTune& tune, std::span<const music::PlacedNote> notes) {
    const exports::roll::TimedTune placed = exports::roll::TimeNotes(m, tune.engine, tune.tickLength, 1.0, notes);
    // Both vectors are indexed by chord, then by voice from 0, while TimedNote numbers voices from
    // 1.
    std::vector<std::array<bool, 3>> starts(placed.chordStart.size(), {false, false, false});
    // The accidental each chord's notes were written with, so that a B flat
    // is named Bb, not A#.
    std::vector<std::array<music::Accidental, 3>> written(placed.chordStart.size());
    // A note with firstChord 4 and chords 3 marks a start at chord 4 only, but gives its
    // accidental to chords 4, 5 and 6, so the held rows spell it alike.
    for (const exports::roll::TimedNote& n : placed.notes) {
        starts[n.firstChord][n.voice - 1] = true;
        for (std::uint32_t c = n.firstChord; c < n.firstChord + n.chords && c < written.size(); ++c)
            written[c][n.voice - 1] = n.accidental;
    }
    std::printf("# bytes    time s  length s  ticks  voice 1  voice 2  voice 3\n");
    for (music::ScoreWalk walk(m.score());; walk.Step()) {
        const music::ScoreEvent& e = walk.event();
        const auto& b = e.byte;
        std::printf("%02X %02X %02X", b[0], b[1], b[2]);
        if (walk.atEnd()) {
            std::printf("   end\n");
            return;
        }
        // The index is the number of chords passed, not of events: scale and tick events have no
        // entry in the per-chord vectors.
        const std::size_t chord = walk.chordsBefore();
        // A chord without a timing entry skips this branch, which keeps the indexing below in
        // range.
        if (music::IsChord(e) && chord < placed.chordStart.size()) {
            const music::WideRational& l = walk.length();  // exact for every score the library builds
            // A whole length drops its denominator: 3/1 prints 3, while 3/2 stays 3/2. An inexact
            // length prints a question mark.
            const std::string ticks = !walk.exact() ? "?"
                                      : l.den == 1  ? std::to_string(l.num)
                                                    : std::to_string(l.num) + "/" + std::to_string(l.den);
            char row[64];
            std::snprintf(row, sizeof row, "  %8.3f  %8.3f  %5s", placed.chordStart[chord], placed.chordSeconds[chord],
                          ticks.c_str());
            std::string line = row;
            for (int v = 0; v < 3; ++v) {
                const std::string name = music::NoteName(b[v], written[chord][v]);
                // A zero byte is a voice without a note, so its name stays bare although no note
                // starts there.
                const std::string shown = b[v] == 0 || starts[chord][v] ? name : "(" + name + ")";
                // Two spaces and a field of seven match the heading's columns: (C#4) gets two
                // spaces of padding. What pads the end of the row is trimmed afterwards.
                line += "  " + shown + std::string(shown.size() < 7 ? 7 - shown.size() : 0, ' ');
            }
            while (line.back() == ' ') line.pop_back();
            std::printf("%s\n", line.c_str());
        } else if (music::IsScale(e)) {
            std::printf("   lengths \u00d7 %u/%u\n", unsigned{b[1]}, unsigned{b[2]});
        } else if (b[0] == music::TickEvent) {
            // The length is stored low byte first: 2C 01 is 44 + 256 = 300.
            std::printf("   tick length %u\n", unsigned(b[1] + 256 * b[2]));
        } else {
            std::printf("\n");
        }
    }
}

void RunScore(const ScoreOptions& opt) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // --notes tells a repeated note from a held one
    // Attached before LoadTune builds the score, so that the recorder sees the notes as they are
    // placed.
    if (opt.notes) music->SetNoteObserver(&placed);
    tunefile::LoadedTune tune = tunefile::LoadTune(opt.tune, *music, stderr, true, PlayedWith("", opt.tick));
    // Stored back because PrintNotes times the chords by tune.tickLength.
    tune.tickLength = ApplyTick(opt.tick, *music, tune.name, tune.tickLength);
    if (opt.stats) PrintStats(*music);
    else if (opt.notes) PrintNotes(*music, tune, placed.notes());
    else PrintEvents(*music);
}

}  // namespace

void AddScoreCommand(CLI::App& app) {
    auto opt = std::make_shared<ScoreOptions>();
    CLI::App* cmd = app.add_subcommand("score", "Print a tune's built score, one event per line as hex bytes");
    cmd->add_option("tune", opt->tune, tunefile::TuneArgumentHelp())->required();
    AddTickOption(cmd, opt->tick);
    cmd->add_flag("--stats", opt->stats, "Print the event, chord and scale-event counts and the peak instead");
    cmd->add_flag("--notes", opt->notes,
                  "Beside each event's bytes, a chord's time, length and the voices' notes (at the tune's engine; "
                  "a note held from an earlier chord in parentheses)")
        ->excludes("--stats");
    // The callback's copy of the pointer keeps the options alive after this function returns; the
    // option bindings above refer into them.
    cmd->callback([opt] { RunScore(*opt); });
}

}  // namespace cli

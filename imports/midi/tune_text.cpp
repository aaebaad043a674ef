#include "imports/midi/tune_text.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include "export/midi/midi_file.hpp"
#include "imports/midi/pitches.hpp"
#include "imports/tune_writer.hpp"
#include "music/bar_rows.hpp"
#include "music/music.hpp"
#include "synth/engines.hpp"

namespace imports::midi {
namespace {

constexpr std::size_t RowWidth = 76;

// Pieces of `units` grid units whose lengths the notation can write. The
// last two are of about one length where they can be, not a long one and
// a sliver: a chord of a few ticks loses much of a tick to the length
// change into it, and the engine plays all that follows that much slower.
std::vector<std::int64_t> Pieces(std::int64_t units, std::int64_t grid, std::int64_t longest) {
    const auto writable = [&](std::int64_t a) { return Smooth(Fraction(a, grid).num); };
    std::vector<std::int64_t> out;
    while (units > 0) {
        std::int64_t a = std::min(units, longest);
        while (!writable(a)) --a;
        if (a < units && units <= longest)
            for (std::int64_t half = (units + 1) / 2; half < units; ++half)
                if (writable(half) && writable(units - half)) {
                    a = half;
                    break;
                }
        out.push_back(a);
        units -= a;
    }
    return out;
}

// "+1", "0", "-2": an octave move as --octave takes it.
std::string Signed(int octaves) {
    char text[16];
    std::snprintf(text, sizeof text, octaves == 0 ? "%d" : "%+d", octaves);
    return text;
}

// "# Octaves (--octave): voice 1 -1 (chosen), voice 2 0 (automatic).": each
// voice's move by whole octaves, where a voice moved or one was chosen; a
// voice of parts that moved apart, each part's ("+1 and 0").
std::string OctaveLine(const Voices& voices, const OctaveMoves& chosen) {
    std::string line;
    bool any = false;
    for (std::size_t v = 0; v < 3; ++v) {
        if (voices.notes[v].empty()) continue;
        std::vector<int> moves;
        for (const Note& n : voices.notes[v])
            if (std::find(moves.begin(), moves.end(), n.partMoved) == moves.end()) moves.push_back(n.partMoved);
        any = any || chosen[v] || moves != std::vector<int>{0};
        line += std::string(line.empty() ? " " : ", ") + "voice " + std::to_string(v + 1) + " ";
        for (std::size_t k = 0; k < moves.size(); ++k) line += (k == 0 ? "" : " and ") + Signed(moves[k]);
        line += chosen[v] ? " (chosen)" : moves.size() > 1 ? " (automatic, by part)" : " (automatic)";
    }
    return any ? "# Octaves (--octave):" + line + ".\n" : "";
}

}  // namespace

std::string WriteTuneText(const FileNotes& read, const Timeline& timeline, const Voices& voices, const Tempo& tempo,
                          const TextSettings& settings, Report& report) {
    struct Item {
        std::int64_t start, length;
        int pitch;  // 0: a rest
        std::uint32_t track = 0;
    };
    std::int64_t end = 0;
    for (const auto& v : voices.notes)
        if (!v.empty()) end = std::max(end, v.back().end);
    if (read.own.present) end = std::max(end, timeline.Units(read.endTick));

    // Bar lines, in grid units.
    const std::vector<Fraction> bars = timeline.BarLines(end);
    // A file of this project's holds lengths its notation wrote; others'
    // long notes and rests are cut where a chord would grow too long beside
    // a short one for the score's length changes (terms up to 255).
    const std::int64_t longest = read.own.present ? std::numeric_limits<std::int64_t>::max() : 255;
    // Bounds the work: others' notes are cut into pieces of at most 255
    // grid units; a file of this project's holds a piece a written length.
    if ((read.own.present ? end / (timeline.grid * read.own.quarters) : end) > 25'000'000)
        throw exports::midi::FormatError("the music lasts " + std::to_string(end / timeline.grid) + " quarter notes, more than a tune can hold");
    std::array<std::vector<Item>, 3> items;
    for (std::size_t v = 0; v < 3; ++v) {
        if (voices.notes[v].empty()) continue;
        std::int64_t t = 0;
        auto rest = [&](std::int64_t until) {
            std::vector<std::int64_t> cuts;
            for (std::int64_t r : voices.rests[v])
                if (r > t && r < until) cuts.push_back(r);
            if (!read.own.present)  // long rests stop at bar lines, for the eye
                for (const Fraction& bar : bars)
                    if (bar.den == 1 && bar.num > t && bar.num < until) cuts.push_back(bar.num);
            std::sort(cuts.begin(), cuts.end());
            cuts.push_back(until);
            for (std::int64_t c : cuts) {
                if (c <= t) continue;
                for (std::int64_t piece : Pieces(c - t, timeline.grid * read.own.quarters, longest)) {
                    items[v].push_back({t, piece, 0});
                    t += piece;
                }
            }
        };
        for (const Note& n : voices.notes[v]) {
            if (n.start > t) rest(n.start);
            for (std::int64_t piece : Pieces(n.end - n.start, timeline.grid * read.own.quarters, longest)) {
                items[v].push_back({t, piece, n.pitch, n.track});
                t += piece;
            }
        }
        const bool restsAtEnd = std::any_of(voices.rests[v].begin(), voices.rests[v].end(), [&](std::int64_t r) { return r >= t; });
        if (!read.own.present || restsAtEnd) rest(voices.ends[v].value_or(end));
    }

    // Each voice's text per bar.
    std::array<std::vector<std::string>, 3> cells;
    std::array<std::vector<std::string>, 3> texts;  // each item's, in order
    for (std::size_t v = 0; v < 3; ++v) {
        cells[v].assign(bars.size(), "");
        VoiceWriter w(true);
        std::size_t b = 0;
        for (const Item& it : items[v]) {
            while (b + 1 < bars.size() && bars[b + 1] <= Fraction(it.start)) ++b;
            std::string text = w.Length(Fraction(it.length, timeline.grid * read.own.quarters));
            if (it.pitch == 0) {
                text += 'R';
            } else if (std::optional<std::string> p = w.Pitch(it.pitch, FlatAt(read.keys, it.start, it.pitch))) {
                text += *p;
            } else {
                // Only a note in octave 0 after a high pitch class: up it goes.
                text += *w.Pitch(it.pitch + 12, FlatAt(read.keys, it.start, it.pitch));
                ++report.moved;
                report.Count(Change::CannotFollow, static_cast<int>(v), it.track, it.start);
            }
            cells[v][b] += text;
            texts[v].push_back(std::move(text));
        }
    }

    std::string out = "# " + settings.sourceName + ", imported by speaker import.\n";
    char line[200];
    std::snprintf(line, sizeof line, "# Tempo: %.4g quarter notes a minute; a quarter note is a length of 1.\n",
                  60e6 / tempo.tempo);
    if (!tempo.own) out += line;
    if (timeline.fold) {
        const TempoFold::Others o = timeline.fold->others();
        if (o.count == 1)
            std::snprintf(line, sizeof line, "# The file's other tempo, %.4g, is written into the lengths.\n", 60e6 / o.slowest);
        else
            std::snprintf(line, sizeof line, "# The file's %zu other tempos, %.4g to %.4g, are written into the lengths.\n",
                          o.count, 60e6 / o.slowest, 60e6 / o.fastest);
        out += line;
    }
    std::snprintf(line, sizeof line, "# Grid: 1/%u of a quarter note%s.\n", timeline.grid,
                  settings.gridGiven || timeline.gridFits ? "" : " (the notes were rounded to it)");
    out += line;
    if (timeline.pickup > Fraction(0)) {
        const Fraction beats = timeline.pickup / timeline.meters.front().beat;
        out += "# Upbeat: " + std::to_string(beats.num) + (beats.den == 1 ? "" : "/" + std::to_string(beats.den)) +
               (beats == Fraction(1) || beats == Fraction(1, 2) ? " beat" : " beats") +
               " before bar 1, as bar 0.\n";
    }
    for (std::size_t v = 0; v < 3; ++v)
        if (!voices.sources[v].empty() && !voices.notes[v].empty())
            out += "# Voice " + std::to_string(v + 1) + ": " + voices.sources[v] + ".\n";
    if (!voices.leftOut.empty()) {
        out += "# Left out (--voices takes them):";
        for (std::size_t i = 0; i < voices.leftOut.size(); ++i) out += (i == 0 ? " " : ", ") + voices.leftOut[i];
        out += ".\n";
    }
    out += OctaveLine(voices, settings.octaves);
    if (settings.key) out += "# Key: " + *settings.key + " (guessed from the notes).\n";
    if (report.moved + report.merged + report.dropped > 0)
        out += "# Changed: " + std::to_string(report.moved) + " moved by octaves, " + std::to_string(report.merged) + " merged, " +
               std::to_string(report.dropped) + " dropped (see the import's warnings).\n";
    out += "\nengine " + std::string(synth::Describe(settings.engine).name) + "\n";
    if (tempo.tick) out += "tick " + std::to_string(*tempo.tick) + "\n";

    // Rows of whole bars, as many as fit, each bar's column as wide as its
    // widest voice so that the bars line up.
    using Row = music::BarRow;
    std::vector<Row> rows = music::LayBarRows(cells, RowWidth);

    // The rows as the tune that wrote this file placed them build its
    // score again: each the texts of its count of its voice's notes and
    // rests, where the counts match them all.
    auto asWritten = [&]() -> std::optional<std::vector<Row>> {
        if (read.own.rows.empty()) return std::nullopt;
        std::vector<Row> laid;
        std::array<std::size_t, 3> next{};
        for (const auto& [v, count] : read.own.rows) {
            if (texts[v].size() - next[v] < count) return std::nullopt;
            const Fraction start(items[v][next[v]].start);
            const auto bar = static_cast<std::size_t>(std::upper_bound(bars.begin(), bars.end(), start) - bars.begin());
            Row r{v, bar > 0 ? bar - 1 : 0, {}};
            for (std::size_t k = 0; k < count; ++k) r.text += texts[v][next[v] + k];
            if (r.text.size() > 0xFFFF) return std::nullopt;
            next[v] += count;
            laid.push_back(std::move(r));
        }
        for (std::size_t v = 0; v < 3; ++v)
            if (next[v] != texts[v].size()) return std::nullopt;
        return laid;
    };
    const RowPlan plan = PlanRows(rows, asWritten());
    if (plan.firstRefused) {
        const Row& r = plan.rows[*plan.firstRefused];
        const std::int64_t at = bars[r.bar].Round();
        const std::uint32_t track = voices.notes[r.voice].empty() ? 1 : voices.notes[r.voice].front().track;
        report.Warn(track, at,
                    "voice " + std::to_string(r.voice + 1) +
                        " from here does not all fit the score; `speaker check` names the notes left out");
    }
    return out + RowsText(plan, timeline.firstBar());
}

}  // namespace imports::midi

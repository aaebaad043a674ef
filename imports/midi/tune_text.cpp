#include "imports/midi/tune_text.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>

#include "export/midi/midi_file.hpp"
#include "imports/midi/pitches.hpp"
#include "music/bar_rows.hpp"
#include "music/music.hpp"
#include "synth/engines.hpp"

namespace imports::midi {
namespace {

constexpr std::size_t RowWidth = 76;
// The black keys as sharps, and as flats where the key signature has flats.
constexpr const char* SharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* FlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// The notation of one voice, bar by bar, from its state at the start.
struct Writer {
    Fraction duration_{1};
    int octave_ = 4;
    int lastClass_ = 0;

    std::string Length(Fraction target) {
        std::string out;
        const Fraction r = target / duration_;
        std::int64_t up = r.num, down = r.den;
        auto digits = [](std::int64_t n) {
            std::vector<int> d;
            while (n > 1)
                for (int k = 9; k >= 2; --k)
                    if (n % k == 0) {
                        d.push_back(k);
                        n /= k;
                        break;
                    }
            return d;
        };
        // A bare '*' or '/' (a factor of 2) only last: a digit after one
        // would be read as its factor.
        std::vector<std::string> marks;
        for (int k : digits(up)) marks.push_back("*" + std::to_string(k));
        for (int k : digits(down)) marks.push_back(k == 3 ? "3" : "/" + std::to_string(k));
        for (std::size_t i = 0; i < marks.size(); ++i)
            out += i + 1 == marks.size() && marks[i].size() == 2 && marks[i][1] == '2' ? marks[i].substr(0, 1) : marks[i];
        duration_ = target;
        return out;
    }
    // The octave marks and the letter that make `pitch`, or empty when the
    // notation cannot reach it from here (a low note after a high class).
    std::optional<std::string> Pitch(int pitch, bool flat) {
        const int want = (pitch - 1) / 12, cls = (pitch - 1) % 12 + 1;
        int adjust = 0;
        if (lastClass_ != 0) {
            const int d = cls - lastClass_;
            if (d > 6) adjust = -1;
            else if (d < -6) adjust = 1;
        }
        const int from = want - adjust;
        if (from < 0 || from > 8) return std::nullopt;
        std::string out;
        for (int o = octave_; o < from; ++o) out += 'u';
        for (int o = octave_; o > from; --o) out += 'd';
        out += (flat ? FlatNames : SharpNames)[cls - 1];
        octave_ = want;
        lastClass_ = cls;
        return out;
    }
};

// Pieces of `units` grid units whose lengths the notation can write.
std::vector<std::int64_t> Pieces(std::int64_t units, std::int64_t grid, std::int64_t longest) {
    std::vector<std::int64_t> out;
    while (units > 0) {
        std::int64_t a = std::min(units, longest);
        while (!Smooth(Fraction(a, grid).num)) --a;
        out.push_back(a);
        units -= a;
    }
    return out;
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
    std::vector<Fraction> bars;
    {
        const Fraction last = timeline.Quarters(end);
        for (std::size_t i = 0; i < timeline.meters.size(); ++i) {
            const Fraction len = timeline.meters[i].beat * Fraction(timeline.meters[i].beats);
            const Fraction stop = i + 1 < timeline.meters.size() ? timeline.meters[i + 1].at : last;
            for (Fraction b = timeline.meters[i].at; b < stop && bars.size() < 100000; b = b + len) bars.push_back(b * Fraction(timeline.grid));
        }
        if (bars.empty()) bars.push_back(Fraction(0));
    }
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
        Writer w;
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
    for (const std::string& t : tempo.notKept) out += "# Tempo not kept: " + t + ".\n";
    std::snprintf(line, sizeof line, "# Grid: 1/%u of a quarter note%s.\n", timeline.grid,
                  settings.gridGiven || timeline.gridFits ? "" : " (the notes were rounded to it)");
    out += line;
    for (std::size_t v = 0; v < 3; ++v)
        if (!voices.sources[v].empty() && !voices.notes[v].empty())
            out += "# Voice " + std::to_string(v + 1) + ": " + voices.sources[v] + ".\n";
    if (report.moved + report.merged + report.dropped > 0)
        out += "# Changed: " + std::to_string(report.moved) + " moved by octaves, " + std::to_string(report.merged) + " merged, " +
               std::to_string(report.dropped) + " dropped (see the import's warnings).\n";
    out += "\nengine " + std::string(synth::Describe(settings.engine).name) + "\n";
    if (tempo.tick) out += "tick " + std::to_string(*tempo.tick) + "\n";

    // Rows of whole bars, as many as fit, each bar's column as wide as its
    // widest voice so that the bars line up.
    using Row = music::BarRow;
    std::vector<Row> rows = music::LayBarRows(cells, RowWidth);

    // The library places each voice's notes against what the rows before
    // have built, so the order of rows decides the score's length changes
    // (and whether it takes every note). The rows as the tune that wrote
    // this file placed them build its score again. Otherwise voices side by
    // side bar by bar read best, but where that builds another score than
    // each voice in turn (or refuses a note), the voices go one after
    // another, in the first order the score takes whole.
    enum class Heading : std::uint8_t { Rows, Bars, Voices };
    struct Layout {
        std::vector<Row> rows;
        Heading heading;
    };
    struct Built {
        std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
        std::optional<std::size_t> firstRefused;  // the first row with a note the score refused
    };
    auto build = [](const Layout& layout) {
        Built b;
        for (std::size_t i = 0; i < layout.rows.size(); ++i) {
            const Row& r = layout.rows[i];
            const std::size_t before = b.music->diagnostics().errors();
            const std::size_t n = std::min<std::size_t>(r.text.size(), 0xFFFF);
            b.music->ParseLine(static_cast<std::uint8_t>(r.voice + 1), r.text.data(), static_cast<std::uint16_t>(n));
            if (!b.firstRefused && b.music->diagnostics().errors() > before) b.firstRefused = i;
        }
        return b;
    };
    auto inTurn = [&](const std::array<std::size_t, 3>& order) {
        Layout l{{}, Heading::Voices};
        for (std::size_t v : order)
            for (const Row& r : rows)
                if (r.voice == v) l.rows.push_back(r);
        return l;
    };
    // The rows as the tune placed them, each the texts of its count of its
    // voice's notes and rests: where the counts match them all.
    auto asWritten = [&]() -> std::optional<Layout> {
        if (read.own.rows.empty()) return std::nullopt;
        Layout l{{}, Heading::Rows};
        std::array<std::size_t, 3> next{};
        for (const auto& [v, count] : read.own.rows) {
            if (texts[v].size() - next[v] < count) return std::nullopt;
            const Fraction start(items[v][next[v]].start);
            const auto bar = static_cast<std::size_t>(std::upper_bound(bars.begin(), bars.end(), start) - bars.begin());
            Row r{v, bar > 0 ? bar - 1 : 0, {}};
            for (std::size_t k = 0; k < count; ++k) r.text += texts[v][next[v] + k];
            if (r.text.size() > 0xFFFF) return std::nullopt;
            next[v] += count;
            l.rows.push_back(std::move(r));
        }
        for (std::size_t v = 0; v < 3; ++v)
            if (next[v] != texts[v].size()) return std::nullopt;
        return l;
    };
    Layout chosen{{}, Heading::Rows};
    std::optional<std::size_t> refused;
    const std::optional<Layout> written = asWritten();
    if (written && !build(*written).firstRefused) {
        chosen = *written;
    } else {
        Layout sideBySide{rows, Heading::Bars};
        const Built side = build(sideBySide);
        std::array<std::size_t, 3> order = {0, 1, 2};
        Layout turn = inTurn(order);
        const Built first = build(turn);
        const music::Score& x = side.music->score();
        const music::Score& y = first.music->score();
        const bool same = x.count == y.count && std::equal(x.events.begin(), x.events.begin() + x.count, y.events.begin());
        const bool byVoice = !same || side.firstRefused;
        chosen = byVoice ? std::move(turn) : std::move(sideBySide);
        refused = byVoice ? first.firstRefused : side.firstRefused;
        while (refused && std::next_permutation(order.begin(), order.end())) {
            Layout other = inTurn(order);
            if (!build(other).firstRefused) {
                chosen = std::move(other);
                refused.reset();
            }
        }
    }
    if (refused) {
        const Row& r = chosen.rows[*refused];
        const std::int64_t at = bars[r.bar].Round();
        const std::uint32_t track = voices.notes[r.voice].empty() ? 1 : voices.notes[r.voice].front().track;
        report.Warn(track, at,
                    "voice " + std::to_string(r.voice + 1) +
                        " from here does not all fit the score; `speaker check` names the notes left out");
    }
    std::optional<std::size_t> last;
    for (const Row& r : chosen.rows) {
        switch (chosen.heading) {
            case Heading::Rows:
                if (!last) out += "\n";
                break;
            case Heading::Bars:
                if (r.bar != last) out += "\n# bar " + std::to_string(r.bar + 1) + "\n";
                last = r.bar;
                break;
            case Heading::Voices:
                if (r.voice != last) out += "\n# voice " + std::to_string(r.voice + 1) + "\n";
                break;
        }
        last = chosen.heading == Heading::Voices ? r.voice : r.bar;
        out += std::to_string(r.voice + 1) + ": " + r.text + "\n";
    }
    return out;
}

}  // namespace imports::midi

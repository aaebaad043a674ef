#include "imports/tune_writer.hpp"

#include "music/bar_rows.hpp"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "music/music.hpp"
#include "synth/engines.hpp"
#include "tunefile/played_lengths.hpp"

namespace imports {
namespace {

constexpr std::size_t RowWidth = 76;
// Grid units: every chord then lasts 1 to 255 units, so the length change
// between any two chords has terms of at most 255, as the score holds them.
constexpr std::int64_t LongestPiece = 255;
constexpr const char* PitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

std::string NameOf(int pitch) {
    const int below = pitch - 1;
    const int octave = below >= 0 ? below / 12 : -((-below + 11) / 12);
    return std::string(PitchNames[below - octave * 12]) + " of octave " + std::to_string(octave);
}

std::string Octaves(int k) { return std::to_string(k) + (k == 1 ? " octave" : " octaves"); }

// One voice's notation as it is written, from the voice's state at the start.
struct VoiceWriter {
    Fraction duration{1};
    int octave = 4;
    int lastClass = 0;

    // The marks that take the length from `duration` to `target`, whose
    // ratio has no prime factor above 7.
    std::string Length(Fraction target) {
        const Fraction r = target / duration;
        auto factors = [](std::int64_t n) {
            std::vector<int> out;
            while (n > 1)
                for (int k = 9; k >= 2; --k)
                    if (n % k == 0) {
                        out.push_back(k);
                        n /= k;
                        break;
                    }
            return out;
        };
        std::vector<std::string> marks;
        for (int k : factors(r.num)) marks.push_back("*" + std::to_string(k));
        for (int k : factors(r.den)) marks.push_back("/" + std::to_string(k));
        std::string out;
        // A bare '*' or '/' (a factor of 2) only last: a digit after it
        // would be read as its factor.
        for (std::size_t i = 0; i < marks.size(); ++i)
            out += i + 1 == marks.size() && marks[i].size() == 2 && marks[i][1] == '2' ? marks[i].substr(0, 1) : marks[i];
        duration = target;
        return out;
    }

    // The octave marks and letter that make `pitch` (1..63), or none where
    // the nearest-octave rule cannot reach it from here (a note of octave 0
    // after a high pitch class).
    std::optional<std::string> Pitch(int pitch) {
        const int want = (pitch - 1) / 12, cls = (pitch - 1) % 12 + 1;
        int adjust = 0;
        if (lastClass != 0) {
            const int d = cls - lastClass;
            if (d > 6) adjust = -1;
            else if (d < -6) adjust = 1;
        }
        const int from = want - adjust;
        if (from < 0 || from > 8) return std::nullopt;
        std::string out;
        for (int o = octave; o < from; ++o) out += 'u';
        for (int o = octave; o > from; --o) out += 'd';
        out += PitchNames[cls - 1];
        octave = want;
        lastClass = cls;
        return out;
    }
};

// Pieces of `units` whose counts have no prime factor above 7, each at most `longest`.
std::vector<std::int64_t> Pieces(std::int64_t units, std::int64_t longest) {
    std::vector<std::int64_t> out;
    while (units > 0) {
        std::int64_t a = std::min(units, longest);
        while (!Smooth(a)) --a;
        out.push_back(a);
        units -= a;
    }
    return out;
}

struct Item {
    std::int64_t start, length;  // grid units
    int pitch;                   // 0: a rest
    std::uint32_t line, column;
};

using Row = music::BarRow;

enum class Heading : std::uint8_t { Bars, Voices };

struct Layout {
    std::vector<Row> rows;
    Heading heading;
};

struct Built {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    std::optional<std::size_t> firstRefused;  // the first row with a note the score refused
};

Built Build(const Layout& layout) {
    Built b;
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        const Row& r = layout.rows[i];
        const std::size_t before = b.music->diagnostics().errors();
        const std::size_t n = std::min<std::size_t>(r.text.size(), 0xFFFF);
        b.music->ParseLine(static_cast<std::uint8_t>(r.voice + 1), r.text.data(), static_cast<std::uint16_t>(n));
        if (!b.firstRefused && b.music->diagnostics().errors() > before) b.firstRefused = i;
    }
    return b;
}

struct Attempt {
    std::string body;
    std::vector<tunefile::Diagnostic> warnings;
    bool wrapped = false;  // a chord's tick length leaves 16 bits on the engine
};

tunefile::Diagnostic WarnAt(std::uint32_t line, std::uint32_t column, std::string message) {
    return {tunefile::Severity::Warning, line, column, std::move(message), line > 0};
}

Attempt Compose(const TuneDraft& draft, const std::array<std::vector<Item>, 3>& notes, std::int64_t end,
                std::int64_t barUnits, std::int64_t longest) {
    Attempt a;
    // Notes cut into pieces; rests also at bar lines, for the eye; every
    // voice rests on to the end of the longest.
    std::array<std::vector<Item>, 3> items;
    for (std::size_t v = 0; v < 3; ++v) {
        if (notes[v].empty()) continue;
        std::vector<Item> padded = notes[v];
        const std::int64_t last = padded.back().start + padded.back().length;
        if (last < end) padded.push_back({last, end - last, 0, 0, 0});
        for (const Item& n : padded) {
            std::int64_t t = n.start;
            const std::int64_t stop = n.start + n.length;
            while (t < stop) {
                std::int64_t until = stop;
                if (n.pitch == 0) until = std::min(stop, (t / barUnits + 1) * barUnits);
                for (std::int64_t piece : Pieces(until - t, longest)) {
                    items[v].push_back({t, piece, n.pitch, n.line, n.column});
                    t += piece;
                }
            }
        }
    }

    const std::size_t bars = static_cast<std::size_t>(std::max<std::int64_t>(1, (end + barUnits - 1) / barUnits));
    std::array<std::vector<std::string>, 3> cells;
    for (std::size_t v = 0; v < 3; ++v) {
        cells[v].assign(bars, "");
        VoiceWriter w;
        for (const Item& it : items[v]) {
            std::string text = w.Length(Fraction(it.length, draft.grid));
            if (it.pitch == 0) {
                text += 'R';
            } else if (std::optional<std::string> p = w.Pitch(it.pitch)) {
                text += *p;
            } else {
                text += *w.Pitch(it.pitch + 12);
                a.warnings.push_back(WarnAt(it.line, it.column,
                                            NameOf(it.pitch) +
                                                " cannot follow the note before it in the notation (each note "
                                                "takes the octave nearest the one before): moved up 1 octave"));
            }
            cells[v][static_cast<std::size_t>(it.start / barUnits)] += text;
        }
    }

    // Rows of whole bars, each bar's column as wide as its widest voice so
    // that the bars line up.
    std::vector<Row> rows = music::LayBarRows(cells, RowWidth);

    // The library places each voice's notes against what the rows before
    // have built, so the order of the rows decides the score's length
    // changes and whether it takes every note. Voices side by side, bar by
    // bar, read best; where that builds another score than each voice in
    // turn, or refuses a note, the voices go one after another, in the
    // first order the score takes whole.
    auto inTurn = [&](const std::array<std::size_t, 3>& order) {
        Layout l{{}, Heading::Voices};
        for (std::size_t v : order)
            for (const Row& r : rows)
                if (r.voice == v) l.rows.push_back(r);
        return l;
    };
    Layout sideBySide{rows, Heading::Bars};
    Built side = Build(sideBySide);
    std::array<std::size_t, 3> order = {0, 1, 2};
    Layout turn = inTurn(order);
    Built first = Build(turn);
    const music::Score& x = side.music->score();
    const music::Score& y = first.music->score();
    const bool same = x.count == y.count && std::equal(x.events.begin(), x.events.begin() + x.count, y.events.begin());
    const bool byVoice = !same || side.firstRefused.has_value();
    Layout chosen = byVoice ? std::move(turn) : std::move(sideBySide);
    Built built = byVoice ? std::move(first) : std::move(side);
    while (built.firstRefused && std::next_permutation(order.begin(), order.end())) {
        Layout other = inTurn(order);
        Built b = Build(other);
        if (!b.firstRefused) {
            chosen = std::move(other);
            built = std::move(b);
        }
    }

    if (draft.tick) built.music->SetTickLength(*draft.tick);
    const tunefile::PlayedScore played = tunefile::PlayLengths(built.music->score(), draft.engine);
    a.wrapped = std::any_of(played.chords.begin(), played.chords.end(), [](const tunefile::PlayedChord& c) { return c.wrapped; });

    std::optional<std::size_t> last;
    for (const Row& r : chosen.rows) {
        const std::size_t key = chosen.heading == Heading::Bars ? r.bar : r.voice;
        if (key != last) {
            a.body += chosen.heading == Heading::Bars ? "\n# bar " + std::to_string(r.bar + 1) + "\n"
                                                       : "\n# voice " + std::to_string(r.voice + 1) + "\n";
        }
        last = key;
        a.body += std::to_string(r.voice + 1) + ": " + r.text + "\n";
    }
    return a;
}

}  // namespace

WrittenTune WriteTune(const TuneDraft& draft) {
    if (!Smooth(draft.grid) || draft.grid > MaxGrid) throw std::logic_error("the writer's grid has a prime factor above 7 or is too fine");
    const Fraction barUnits = draft.bar * Fraction(draft.grid);
    if (barUnits.den != 1 || barUnits.num <= 0) throw std::logic_error("the writer's bar is not a whole number of grid units");

    WrittenTune out;
    std::array<std::vector<Item>, 3> notes;
    std::int64_t end = 0;
    for (std::size_t v = 0; v < 3; ++v) {
        std::int64_t t = 0;
        for (const TimedNote& n : draft.voices[v]) {
            const Fraction u = n.length * Fraction(draft.grid);
            if (u.den != 1 || u.num <= 0) throw std::logic_error("an imported length is off the writer's grid");
            int p = n.pitch;
            if (p != 0 && (p < LowestPitch || p > HighestPitch)) {
                int k = 0;
                while (p < LowestPitch) p += 12, ++k;
                while (p > HighestPitch) p -= 12, ++k;
                out.warnings.push_back(WarnAt(
                    n.line, n.column,
                    NameOf(n.pitch) +
                        (n.pitch > HighestPitch ? " is above the speaker's highest note, D of octave 5: moved down "
                                                : " is below the speaker's lowest note, C of octave 0: moved up ") +
                        Octaves(k)));
            }
            notes[v].push_back({t, u.num, p, n.line, n.column});
            t += u.num;
        }
        end = std::max(end, t);
    }

    // Long notes are cut shorter where a chord's tick length would leave
    // 16 bits on the engine, which plays it far from its length.
    Attempt a;
    for (std::int64_t longest = LongestPiece;; longest /= 2) {
        a = Compose(draft, notes, end, barUnits.num, longest);
        if (!a.wrapped || longest == 1) break;
    }
    for (const std::string& c : draft.comments) out.text += "# " + c + "\n";
    out.text += "\nengine " + std::string(synth::Describe(draft.engine).name) + "\n";
    if (draft.tick) out.text += "tick " + std::to_string(*draft.tick) + "\n";
    out.text += a.body;
    out.warnings.insert(out.warnings.end(), a.warnings.begin(), a.warnings.end());
    std::stable_sort(out.warnings.begin(), out.warnings.end(), [](const tunefile::Diagnostic& x, const tunefile::Diagnostic& y) {
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return out;
}

std::optional<double> PlayedSeconds(const std::string& tuneText) {
    const auto music = std::make_unique<music::Music>();
    const tunefile::Result r = tunefile::ReadTune(tunefile::Source("import.tune", tuneText), *music);
    if (!r.ok()) return std::nullopt;
    const tunefile::PlayedScore played = tunefile::PlayLengths(music->score(), r.engine.value_or(synth::EngineKind::Wave));
    return static_cast<double>(played.totalSamples) / played.samplesPerSecond;
}

std::string AddComment(const std::string& text, const std::string& comment) {
    std::size_t at = 0;
    while (at < text.size() && text[at] == '#') {
        const std::size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return text.substr(0, at) + "# " + comment + "\n" + text.substr(at);
}

}  // namespace imports

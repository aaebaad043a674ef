/*
 * Turns timed notes per voice into tune text, and measures such text by reading it back. WriteTune
 * checks the draft, puts the notes on a grid of whole units and has Compose cut them into pieces,
 * spell them through a VoiceWriter per voice and lay them out in rows. PlanRows parses those rows
 * into a real score, so the order of the rows is settled by what the score accepts, and RowsText
 * prints the chosen plan. WriteTune repeats Compose with shorter pieces while the played score
 * shows a wrapped tick length.
 */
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
// The black keys as sharps, and as flats where a MIDI file's key signature has flats.
constexpr const char* PitchNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* FlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// The division rounds down below pitch 1 too, so the index into the names stays within 0 to 11:
// pitch 0 gives octave -1 and B, pitch 49 gives octave 4 and C. WriteTune needs this, since it
// names notes before moving them into range.
std::string NameOf(int pitch) {
    const int below = pitch - 1;
    const int octave = below >= 0 ? below / 12 : -((-below + 11) / 12);
    return std::string(PitchNames[below - octave * 12]) + " of octave " + std::to_string(octave);
}

std::string Octaves(int k) { return std::to_string(k) + (k == 1 ? " octave" : " octaves"); }

// Pieces of `units` whose counts have no prime factor above 7, each at most `longest`.
std::vector<std::int64_t> Pieces(std::int64_t units, std::int64_t longest) {
    std::vector<std::int64_t> out;
    while (units > 0) {
        // Takes the largest allowed count each time: 300 units with a longest of 255 become 252
        // and 48, as 255, 254 and 253 each have a prime factor above 7. The search ends at 1 at
        // the latest.
        std::int64_t a = std::min(units, longest);
        while (!Smooth(a)) --a;
        out.push_back(a);
        units -= a;
    }
    return out;
}

// A note or piece placed by its absolute start, where a TimedNote has only a length. Line and
// column go along so that a warning raised during spelling still points at the source.
struct Item {
    std::int64_t start, length;  // grid units
    int pitch;                   // 0: a rest
    std::uint32_t line, column;
};

// The outcome of one Compose run. WriteTune overwrites it on each retry, so the warnings of a
// dropped attempt go with it.
struct Attempt {
    std::string body;
    std::vector<tunefile::Diagnostic> warnings;
    bool wrapped = false;  // a chord's tick length leaves 16 bits on the engine
};

tunefile::Diagnostic WarnAt(std::uint32_t line, std::uint32_t column, std::string message) {
    return {tunefile::Severity::Warning, line, column, std::move(message), line > 0};
}

// Spells all voices with pieces of at most `longest` units, then plays the built score to see
// whether a tick length wrapped. Expects the notes of a voice to be in order without gaps, and
// pitches already within the playable range or 0.
Attempt Compose(const TuneDraft& draft, const std::array<std::vector<Item>, 3>& notes, std::int64_t end,
                std::int64_t barUnits, std::int64_t longest) {
    Attempt a;
    // Notes cut into pieces; rests also at bar lines, for the eye; every
    // voice rests on to the end of the longest.
    std::array<std::vector<Item>, 3> items;
    for (std::size_t v = 0; v < 3; ++v) {
        // A voice without notes stays empty and gets no padding rests, so it adds no text to its
        // cells.
        if (notes[v].empty()) continue;
        std::vector<Item> padded = notes[v];
        const std::int64_t last = padded.back().start + padded.back().length;
        if (last < end) padded.push_back({last, end - last, 0, 0, 0});
        for (const Item& n : padded) {
            std::int64_t t = n.start;
            const std::int64_t stop = n.start + n.length;
            while (t < stop) {
                std::int64_t until = stop;
                // With bars of 16 units, a rest from 10 to 40 breaks at 16 and 32. Notes aren't
                // broken here: a piece that crosses a bar line goes whole into the bar where it
                // starts.
                if (n.pitch == 0) until = std::min(stop, (t / barUnits + 1) * barUnits);
                for (std::int64_t piece : Pieces(until - t, longest)) {
                    items[v].push_back({t, piece, n.pitch, n.line, n.column});
                    t += piece;
                }
            }
        }
    }

    // Rounded up, so 33 units in bars of 16 need 3 cells; at least 1 even when the tune is empty.
    const std::size_t bars = static_cast<std::size_t>(std::max<std::int64_t>(1, (end + barUnits - 1) / barUnits));
    std::array<std::vector<std::string>, 3> cells;
    for (std::size_t v = 0; v < 3; ++v) {
        cells[v].assign(bars, "");
        // A fresh writer for each voice, because lengths and octaves are relative to the note
        // before in the same voice. The items must pass through it in time order, rests included,
        // since a rest changes the length that the next marks start from.
        VoiceWriter w;
        for (const Item& it : items[v]) {
            std::string text = w.Length(Fraction(it.length, draft.grid));
            if (it.pitch == 0) {
                text += 'R';
            } else if (std::optional<std::string> p = w.Pitch(it.pitch)) {
                text += *p;
            } else {
                // Safe to dereference: for pitches 1 to 63 only a note of octave 0 can be refused,
                // and one octave higher the same step starts from octave 0. The refused call left
                // the writer's state as it was.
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
    // that the bars line up, in the order the score takes.
    RowPlan plan = PlanRows(music::LayBarRows(cells, RowWidth));
    // Must come before PlayLengths, whose wrapped flags depend on the tick length.
    if (draft.tick) plan.built->SetTickLength(*draft.tick);
    const tunefile::PlayedScore played = tunefile::PlayLengths(plan.built->score(), draft.engine);
    a.wrapped = std::any_of(played.chords.begin(), played.chords.end(), [](const tunefile::PlayedChord& c) { return c.wrapped; });

    a.body = RowsText(plan);
    return a;
}

}  // namespace

// Writes the ratio of the new length to the last as factors, largest first: from 1 to 3/4 gives
// "*3/4", from 1 to 12 gives "*6*", and an unchanged length gives nothing. The ratio must be above
// 0 with no prime factor above 7, or the factor loop would not end.
std::string VoiceWriter::Length(Fraction target) {
    const Fraction r = target / duration_;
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
    for (int k : factors(r.den)) marks.push_back(k == 3 && digitThree_ ? "3" : "/" + std::to_string(k));
    std::string out;
    // A bare '*' or '/' (a factor of 2) only last: a digit after it would
    // be read as its factor.
    for (std::size_t i = 0; i < marks.size(); ++i)
        out += i + 1 == marks.size() && marks[i].size() == 2 && marks[i][1] == '2' ? marks[i].substr(0, 1) : marks[i];
    duration_ = target;
    return out;
}

std::optional<std::string> VoiceWriter::Pitch(int pitch, bool flat) {
    const int want = (pitch - 1) / 12, cls = (pitch - 1) % 12 + 1;
    int adjust = 0;
    // The notation itself crosses an octave when the letters lie more than 6 classes apart. After
    // C of octave 4, B of octave 3 is 11 classes up, so adjust is -1 and no mark is needed.
    // Exactly 6 apart stays in the same octave. Before the first note there is no class to
    // compare, and the marks count from octave 4.
    if (lastClass_ != 0) {
        const int d = cls - lastClass_;
        if (d > 6) adjust = -1;
        else if (d < -6) adjust = 1;
    }
    const int from = want - adjust;
    // Returns before octave_ and lastClass_ change, so the caller can try another pitch from the
    // same state.
    if (from < 0 || from > 8) return std::nullopt;
    std::string out;
    for (int o = octave_; o < from; ++o) out += 'u';
    for (int o = octave_; o > from; --o) out += 'd';
    out += (flat ? FlatNames : PitchNames)[cls - 1];
    octave_ = want;
    lastClass_ = cls;
    return out;
}

// Tries the rows as written, then side by side, then voice after voice, and returns the first that
// qualifies. If no voice order is taken whole, the result is the plan in order 1, 2, 3 with
// firstRefused set, so callers must look at it.
RowPlan PlanRows(const std::vector<music::BarRow>& rows, const std::optional<std::vector<music::BarRow>>& asWritten) {
    auto build = [](std::vector<music::BarRow> laid, RowPlan::Heading heading) {
        RowPlan p{std::move(laid), heading, std::make_unique<music::Music>(), std::nullopt};
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            const music::BarRow& r = p.rows[i];
            // Errors add up over the rows, so a refusal shows as a rise in the count across one
            // ParseLine call.
            const std::size_t before = p.built->diagnostics().errors();
            // ParseLine takes a 16-bit length; without the limit, the cast would turn 65536 into
            // 0.
            const std::size_t n = std::min<std::size_t>(r.text.size(), 0xFFFF);
            p.built->ParseLine(static_cast<std::uint8_t>(r.voice + 1), r.text.data(), static_cast<std::uint16_t>(n));
            // A row refused refuses the plan: the rows after it are not
            // read (a score filled early would read thousands for nothing).
            if (p.built->diagnostics().errors() > before) {
                p.firstRefused = i;
                break;
            }
        }
        return p;
    };
    if (asWritten) {
        RowPlan written = build(*asWritten, RowPlan::Heading::None);
        if (!written.firstRefused) return written;
    }
    // Regroups the rows by voice, keeping each voice's bars in their order.
    auto inTurn = [&](const std::array<std::size_t, 3>& order) {
        std::vector<music::BarRow> laid;
        for (std::size_t v : order)
            for (const music::BarRow& r : rows)
                if (r.voice == v) laid.push_back(r);
        return build(std::move(laid), RowPlan::Heading::Voices);
    };
    RowPlan side = build(rows, RowPlan::Heading::Bars);
    std::array<std::size_t, 3> order = {0, 1, 2};
    RowPlan turn = inTurn(order);
    const music::Score& x = side.built->score();
    const music::Score& y = turn.built->score();
    // Only the first `count` events are compared. This has to happen before the moves below, which
    // take the scores out of side and turn.
    const bool same = x.count == y.count && std::equal(x.events.begin(), x.events.begin() + x.count, y.events.begin());
    RowPlan chosen = !same || side.firstRefused ? std::move(turn) : std::move(side);
    // Runs only for a refused voice-by-voice plan, as a side-by-side plan is chosen only when
    // whole. From 0, 1, 2 the permutations offer the five other orders.
    while (chosen.firstRefused && std::next_permutation(order.begin(), order.end())) {
        RowPlan other = inTurn(order);
        if (!other.firstRefused) chosen = std::move(other);
    }
    return chosen;
}

std::string RowsText(const RowPlan& plan, std::int64_t firstBar) {
    std::string out;
    std::optional<std::size_t> last;
    for (const music::BarRow& r : plan.rows) {
        switch (plan.heading) {
            case RowPlan::Heading::None:
                if (!last) out += "\n";
                break;
            case RowPlan::Heading::Bars:
                // An empty optional differs from every value, so the first row always gets a
                // heading; later rows get one only when the bar changes.
                if (r.bar != last) out += "\n# bar " + std::to_string(static_cast<std::int64_t>(r.bar) + firstBar) + "\n";
                break;
            case RowPlan::Heading::Voices:
                if (r.voice != last) out += "\n# voice " + std::to_string(r.voice + 1) + "\n";
                break;
        }
        last = plan.heading == RowPlan::Heading::Voices ? r.voice : r.bar;
        out += std::to_string(r.voice + 1) + ": " + r.text + "\n";
    }
    return out;
}

// Notes are checked and moved into range once, then spelled as often as needed. Warnings from
// Compose are added only after the last attempt, and the sort puts both kinds in source order.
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
            // With a grid of 12, a length of 3/4 is 9 units, while 1/5 would be 12/5 and throws.
            // Zero and negative lengths throw too.
            if (u.den != 1 || u.num <= 0) throw std::logic_error("an imported length is off the writer's grid");
            int p = n.pitch;
            // Whole octaves keep the note's letter: pitch 70, A of octave 5, becomes 58 with k =
            // 1. The range is wider than an octave, so only one of the two loops can run, and a
            // moved note never ends on 0, the rest.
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
    // Halving gives 255, 127, 63, 31, 15, 7, 3 and 1, so at most eight attempts. At 1 the pieces
    // can't get shorter, and that attempt is kept even if it still wraps.
    for (std::int64_t longest = LongestPiece;; longest /= 2) {
        a = Compose(draft, notes, end, barUnits.num, longest);
        if (!a.wrapped || longest == 1) break;
    }
    for (const std::string& c : draft.comments) out.text += "# " + c + "\n";
    // The blank line ends the opening comments, which is where AddComment later inserts its own.
    out.text += "\nengine " + std::string(synth::Describe(draft.engine).name) + "\n";
    if (draft.tick) out.text += "tick " + std::to_string(*draft.tick) + "\n";
    out.text += a.body;
    out.warnings.insert(out.warnings.end(), a.warnings.begin(), a.warnings.end());
    std::stable_sort(out.warnings.begin(), out.warnings.end(), [](const tunefile::Diagnostic& x, const tunefile::Diagnostic& y) {
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return out;
}

// Reads the text back as a tune and plays its lengths, so the result includes the engine's own
// rounding of ticks. A text that names no engine is measured on wave.
std::optional<double> PlayedSeconds(const std::string& tuneText) {
    const auto music = std::make_unique<music::Music>();
    const tunefile::Result r = tunefile::ReadTune(tunefile::Source("import.tune", tuneText), *music);
    if (!r.ok()) return std::nullopt;
    const tunefile::PlayedScore played = tunefile::PlayLengths(music->score(), r.engine.value_or(synth::EngineKind::Wave));
    return static_cast<double>(played.totalSamples) / played.samplesPerSecond;
}

std::string AddComment(const std::string& text, const std::string& comment) {
    std::size_t at = 0;
    // Steps over whole lines that start with '#'. Text with no opening comments gets the new one
    // at its very start.
    while (at < text.size() && text[at] == '#') {
        const std::size_t nl = text.find('\n', at);
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return text.substr(0, at) + "# " + comment + "\n" + text.substr(at);
}

}  // namespace imports

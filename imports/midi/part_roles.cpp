#include "imports/midi/part_roles.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace imports::midi {
namespace {

// A melody is mostly one note at a time, moves mostly by step (arpeggios
// and bass lines leap), and lies above the bass register.
constexpr double MelodyPolyphony = 0.25;
constexpr double MelodyStepwise = 0.35;
constexpr double LowestMelody = 48;  // C3: below it, a bass
// A tune harmonised in places (two notes at once here and there) is a
// melody too, by its top line, where that line moves by step more surely,
// changes pitch (not a chord struck again and again), and sounds through
// much of the piece on more than a few onsets (not a sustained chord or
// four).
constexpr double HarmonisedPolyphony = 0.55;
constexpr double HarmonisedStepwise = 0.55;
constexpr double HarmonisedMoving = 0.3;
constexpr double HarmonisedLasting = 0.4;  // of the longest sounding part
constexpr std::size_t HarmonisedOnsets = 16;  // four bars of quarter notes
// A bass or an inner part plays for at least this share of the longest
// sounding part left; shorter ones are fills.
constexpr double ShortPart = 0.25;

// A part takes up the melody where it rests when at most this share of
// its time sounds beside the melody so far.
constexpr double Alongside = 0.1;
// and when its line lies less than an octave below the melody's.
constexpr double TuneReach = 12;

// The stretches of time during which notes sound, in order, apart.
using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;

Spans Merged(Spans spans) {
    std::sort(spans.begin(), spans.end());
    Spans out;
    for (const auto& s : spans) {
        if (!out.empty() && s.first <= out.back().second) out.back().second = std::max(out.back().second, s.second);
        else out.push_back(s);
    }
    return out;
}

Spans SpansOf(const std::vector<Note>& notes) {
    Spans spans;
    for (const Note& n : notes) spans.push_back({n.start, n.end});
    return Merged(std::move(spans));
}

std::int64_t Length(const Spans& spans) {
    std::int64_t sum = 0;
    for (const auto& s : spans) sum += s.second - s.first;
    return sum;
}

std::int64_t Overlap(const Spans& a, const Spans& b) {
    std::int64_t sum = 0;
    for (std::size_t i = 0, k = 0; i < a.size() && k < b.size();) {
        sum += std::max<std::int64_t>(0, std::min(a[i].second, b[k].second) - std::max(a[i].first, b[k].first));
        if (a[i].second < b[k].second) ++i;
        else ++k;
    }
    return sum;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// For each part of `candidates`, how long its line is the highest among
// theirs: who carries the top line, over the piece. A line holds each note
// on to its next onset (up to a whole note): a staccato tune leads as well
// as a legato one.
std::vector<std::int64_t> TimeOnTop(const std::vector<PartNotes>& parts, const std::vector<std::size_t>& candidates,
                                    std::int64_t quarter) {
    struct Edge {
        std::int64_t at;
        bool start;
        double sound;
        std::size_t part;
    };
    std::vector<Edge> edges;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const std::vector<Note>& notes = parts[candidates[c]].notes;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const Note& n = notes[i];
            std::int64_t next = n.end;
            for (std::size_t k = i + 1; k < notes.size(); ++k)
                if (notes[k].start > n.start) {
                    next = notes[k].start;
                    break;
                }
            const std::int64_t end = std::max(n.end, std::min(next, n.start + 4 * quarter));
            // The earlier part wins a tie (a part doubled in another track).
            edges.push_back({n.start, true, n.sound, candidates.size() - c});
            edges.push_back({end, false, n.sound, candidates.size() - c});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
        return a.at != b.at ? a.at < b.at : a.start < b.start;  // ends first
    });
    std::vector<std::int64_t> top(candidates.size(), 0);
    std::multiset<std::pair<double, std::size_t>> sounding;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const Edge& e = edges[i];
        if (e.start) sounding.insert({e.sound, e.part});
        else if (auto it = sounding.find({e.sound, e.part}); it != sounding.end()) sounding.erase(it);
        if (i + 1 < edges.size() && !sounding.empty())
            top[candidates.size() - sounding.rbegin()->second] += edges[i + 1].at - e.at;
    }
    return top;
}

}  // namespace

PartShape MeasurePart(const std::vector<Note>& notes, std::int64_t quarter) {
    PartShape s{};
    if (notes.empty()) return s;
    std::vector<double> tops, bottoms;
    std::size_t overlapping = 0, steps = 0, stepwise = 0, moving = 0;
    std::int64_t heldUntil = notes.front().start, soundFrom = notes.front().start;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& n = notes[i];
        const bool together = i > 0 && notes[i - 1].start == n.start;
        // Legato (a note held a sixteenth into the next) is one line still.
        if (together || (i > 0 && n.start + quarter / 4 < heldUntil)) ++overlapping;
        if (n.start >= heldUntil) {  // a gap: what sounded before is counted
            s.sounding += heldUntil - soundFrom;
            soundFrom = n.start;
        }
        heldUntil = std::max(heldUntil, n.end);
        if (!together) {
            if (!tops.empty()) {
                const double d = n.sound - tops.back();
                const double size = d < 0 ? -d : d;
                ++steps;
                if (size <= 2.5) ++stepwise;
                if (size >= 0.5) ++moving;
            }
            tops.push_back(n.sound);
            bottoms.push_back(n.sound);
        } else {
            bottoms.back() = std::min(bottoms.back(), n.sound);
        }
    }
    s.sounding += heldUntil - soundFrom;
    s.polyphony = static_cast<double>(overlapping) / static_cast<double>(notes.size());
    s.stepwise = steps == 0 ? 0 : static_cast<double>(stepwise) / static_cast<double>(steps);
    s.moving = steps == 0 ? 0 : static_cast<double>(moving) / static_cast<double>(steps);
    s.onsets = tops.size();
    s.middle = Median(tops);
    s.bottom = Median(bottoms);
    return s;
}

Roles ChooseRoles(const std::vector<PartNotes>& parts, std::int64_t quarter) {
    std::vector<PartShape> shapes;
    for (const PartNotes& p : parts) shapes.push_back(MeasurePart(p.notes, quarter));

    // The melody: of the parts shaped like one (failing those, the parts
    // of chords with a tune on top, then the monophonic ones, then any),
    // the one whose line leads the longest.
    const auto high = [&](std::size_t i) { return shapes[i].middle >= LowestMelody; };
    const auto monophonic = [&](std::size_t i) { return high(i) && shapes[i].polyphony <= MelodyPolyphony; };
    const auto stepwise = [&](std::size_t i) { return high(i) && shapes[i].stepwise >= MelodyStepwise; };
    std::int64_t longestPart = 0;
    for (const PartShape& s : shapes) longestPart = std::max(longestPart, s.sounding);
    const auto harmonised = [&](std::size_t i) {
        return high(i) && shapes[i].polyphony <= HarmonisedPolyphony && shapes[i].stepwise >= HarmonisedStepwise &&
               shapes[i].moving >= HarmonisedMoving && shapes[i].onsets >= HarmonisedOnsets &&
               static_cast<double>(shapes[i].sounding) >= HarmonisedLasting * static_cast<double>(longestPart);
    };
    std::vector<std::size_t> candidates;
    int tier = 0;
    for (; tier < 3; ++tier) {
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (tier == 0   ? (monophonic(i) && stepwise(i)) || harmonised(i)
                : tier == 1 ? stepwise(i)
                            : monophonic(i))
                candidates.push_back(i);
        if (!candidates.empty()) break;
    }
    const bool melodic = tier < 2;  // the candidates move mostly by step
    if (candidates.empty())
        for (std::size_t i = 0; i < parts.size(); ++i) candidates.push_back(i);
    const std::vector<std::int64_t> top = TimeOnTop(parts, candidates, quarter);
    // On top the longest, weighed by how much by step it moves: a
    // descant of broken chords above the tune leads less.
    const auto lead = [&](std::size_t c) { return static_cast<double>(top[c]) * shapes[candidates[c]].stepwise; };
    std::size_t best = 0;
    for (std::size_t c = 1; c < candidates.size(); ++c)
        if (lead(c) > lead(best)) best = c;
    Roles roles{candidates[best], {}, {}};

    // A tune passed from part to part (a section each): the other parts
    // shaped like a melody take it up where it rests, the more leading
    // first, each where it hardly sounds beside what voice 1 has.
    std::vector<bool> inMelody(parts.size(), false);
    inMelody[roles.melody] = true;
    if (melodic) {
        std::vector<std::size_t> order(candidates.size());
        for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lead(a) > lead(b); });
        Spans line = SpansOf(parts[roles.melody].notes);
        for (std::size_t c : order) {
            const std::size_t i = candidates[c];
            // A part an octave and more below the tune (a bass walking on
            // repeated notes, as stepwise as a melody) is no voice of it.
            if (inMelody[i] || shapes[i].middle < shapes[roles.melody].middle - TuneReach) continue;
            const Spans own = SpansOf(parts[i].notes);
            if (static_cast<double>(Overlap(line, own)) > Alongside * static_cast<double>(Length(own))) continue;
            roles.melodyToo.push_back(i);
            inMelody[i] = true;
            line.insert(line.end(), own.begin(), own.end());
            line = Merged(std::move(line));
        }
    }

    std::vector<std::size_t> rest;
    std::int64_t longest = 0;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!inMelody[i]) {
            rest.push_back(i);
            longest = std::max(longest, shapes[i].sounding);
        }
    const auto lasting = [&](std::size_t i) {
        return static_cast<double>(shapes[i].sounding) >= ShortPart * static_cast<double>(longest);
    };
    // The bass: the lowest lasting part below the melody.
    std::optional<std::size_t> bass;
    for (std::size_t i : rest)
        if (lasting(i) && shapes[i].bottom < shapes[roles.melody].middle && (!bass || shapes[i].bottom < shapes[*bass].bottom))
            bass = i;
    // Between them, the most independent of the others: the longest
    // sounding, one note at a time, moving, and not the melody doubled (the
    // top of its onsets struck with the melody's notes, in any octave).
    std::set<std::pair<std::int64_t, long>> tune;
    for (const Note& n : parts[roles.melody].notes) tune.insert({n.start, std::lround(n.sound) % 12});
    const auto doubled = [&](std::size_t i) {
        std::size_t onsets = 0, same = 0;
        const std::vector<Note>& notes = parts[i].notes;
        for (std::size_t k = 0; k < notes.size(); ++k)
            if (k == 0 || notes[k].start != notes[k - 1].start) {  // the highest of those struck together
                ++onsets;
                same += tune.count({notes[k].start, std::lround(notes[k].sound) % 12});
            }
        return onsets == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(onsets);
    };
    std::vector<double> independence(parts.size(), 0);
    std::vector<std::size_t> inner;
    for (std::size_t i : rest)
        if (i != bass) {
            inner.push_back(i);
            independence[i] = static_cast<double>(shapes[i].sounding) * (1 - shapes[i].polyphony) *
                              (0.5 + 0.5 * shapes[i].moving) * (1 - doubled(i));
        }
    std::stable_sort(inner.begin(), inner.end(), [&](std::size_t a, std::size_t b) {
        if (lasting(a) != lasting(b)) return lasting(a);
        return independence[a] > independence[b];
    });
    inner.resize(std::min<std::size_t>(inner.size(), bass ? 1 : 2));
    // Without a bass, the lower of two inner parts goes below.
    if (inner.size() == 2 && shapes[inner[1]].middle > shapes[inner[0]].middle) std::swap(inner[0], inner[1]);
    roles.others = inner;
    if (bass) roles.others.push_back(*bass);
    roles.bassLast = bass.has_value();
    return roles;
}

}  // namespace imports::midi

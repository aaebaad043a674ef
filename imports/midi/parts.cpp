/*
 * Turns the notes read from a MIDI file into at most three voices that each sound one note at a
 * time, with a text for where each came from. ChooseVoices tries its ways in a fixed order and
 * returns from the first that fits: the user's choices, tracks already named as voices, whole
 * parts by role, and last a split of one polyphonic part at each onset. The order of the incoming
 * notes matters throughout, as overlaps and chords are found by looking at neighbours. Notes
 * merged or dropped on the way are counted in the report, and ParsePartChoices makes the choices
 * from the option's text.
 */
#include "imports/midi/parts.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "export/midi/midi_summary.hpp"
#include "imports/midi/part_roles.hpp"

namespace imports::midi {
namespace {

using exports::midi::DrumChannel;
using exports::midi::InstrumentName;
using exports::midi::Printable;
using exports::midi::Summarize;
using exports::midi::FileSummary;
using exports::midi::PartSummary;
using exports::midi::TrackSummary;

// The instrument all of `parts` play, as " (Flute)"; empty where they
// differ or set none.
std::string Played(const std::vector<const PartSummary*>& parts) {
    std::string name;
    for (const PartSummary* p : parts) {
        const std::string n = InstrumentName(*p);
        // One part without an instrument is enough to drop the name, even if the others agree; an
        // empty list of parts also gives an empty text.
        if (n.empty() || (!name.empty() && n != name)) return {};
        name = n;
    }
    return name.empty() ? name : " (" + name + ")";
}

// A voice's source as the header names it: "track 3 'Melody' (Flute)", with
// the channel where the track plays on more than one.
std::string TrackSource(const FileSummary& summary, std::uint32_t track, std::optional<std::uint8_t> channel,
                        bool instrument = true) {
    std::string out = "track " + std::to_string(track);
    // Track numbers count from 1, so 0 or a number past the summary gets the bare "track N" and
    // never reaches the index below.
    if (track == 0 || track > summary.tracks.size()) return out;
    const TrackSummary& t = summary.tracks[track - 1];
    if (!t.name.empty()) out += " '" + Printable(t.name) + "'";
    std::vector<const PartSummary*> parts;
    for (const PartSummary& p : t.parts)
        if (!channel || p.channel == *channel) parts.push_back(&p);
    // The test looks at the track's parts on every channel, not just those collected above, so a
    // track that plays on one channel is named without it.
    if (channel && t.parts.size() > 1) out += ", channel " + std::to_string(*channel + 1);
    return instrument ? out + Played(parts) : out;
}

// "channel 2 (Violin)": channel 0..15.
std::string ChannelSource(const FileSummary& summary, std::uint8_t channel) {
    std::vector<const PartSummary*> parts;
    for (const TrackSummary& t : summary.tracks)
        for (const PartSummary& p : t.parts)
            if (p.channel == channel) parts.push_back(&p);
    return "channel " + std::to_string(channel + 1) + Played(parts);
}

// "1, 2 and 10".
std::string Listed(const std::vector<std::uint32_t>& numbers) {
    std::string out;
    // The first item is tested before the last, so a single number gets no "and" in front of it.
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return out;
}

// A --voices entry that names no notes is an error, as a name that matches
// no file is: a voice silently missing reads as a fault of the import.
void RequireNotes(const std::vector<PartChoice>& choices, const std::vector<Note>& notes, std::size_t tracks) {
    for (const PartChoice& c : choices) {
        const bool track = c.kind == PartChoice::Track;
        const std::string named = "--voices names " + std::string(track ? "track " : "channel ") + std::to_string(c.number);
        // Tested first, so that a number past the end of the file gets its own message, apart from
        // a track that exists but holds no notes.
        if (track && c.number > tracks)
            throw FormatError(named + ", but the file has " + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks"));
        std::vector<std::uint32_t> with;  // the tracks or channels that hold notes
        for (const Note& n : notes) {
            // Channels are stored from 0 and named from 1; without the 1 added here, c1 would be
            // looked for as channel 2.
            const std::uint32_t number = track ? n.track : n.channel + 1u;
            if (std::find(with.begin(), with.end(), number) == with.end()) with.push_back(number);
        }
        if (std::find(with.begin(), with.end(), c.number) != with.end()) continue;
        std::sort(with.begin(), with.end());
        if (with.empty()) throw FormatError(named + ", but the file holds no notes");
        throw FormatError(named + ", which holds no notes; the notes are " + (track ? "in track" : "on channel") +
                          (with.size() == 1 ? " " : "s ") + Listed(with));
    }
}

// One voice from notes that may overlap: of notes that start together the
// highest is kept (the lowest with `lowest`); a note that starts while
// another sounds cuts it short.
void TakeLine(std::vector<Note> notes, std::size_t voice, bool lowest, Voices& voices, Report& report) {
    // Needs the notes by start and, within an onset, highest first. For pitches 72, 67 and 60 at
    // one onset the first stays and two are dropped; with `lowest`, 67 replaces 72 and then 60
    // replaces 67, again two dropped. A repeated pitch leaves the copy already there, with its
    // length.
    std::vector<Note>& out = voices.notes[voice];
    for (const Note& n : notes) {
        if (!out.empty() && out.back().start == n.start) {
            const bool same = out.back().pitch == n.pitch;
            ++(same ? report.merged : report.dropped);
            report.Count(same ? Change::Merged : lowest ? Change::DroppedOverLower : Change::DroppedUnderHigher,
                         static_cast<int>(voice), n.track, n.start);
            if (lowest && !same) out.back() = n;  // the lower takes the place of the one before
            continue;
        }
        // Makes the line monophonic: a note from 0 to 8 followed by one at 4 becomes 0 to 4. Equal
        // starts were dealt with above, so the shortened note keeps some length.
        if (!out.empty() && out.back().end > n.start) out.back().end = n.start;
        out.push_back(n);
    }
}

}  // namespace

bool Voices::empty() const {
    return std::all_of(notes.begin(), notes.end(), [](const std::vector<Note>& v) { return v.empty(); });
}

std::int64_t Voices::end() const {
    std::int64_t end = 0;
    // The last note of each voice is enough, because within a voice no earlier note ends after it.
    // Without notes the result is 0.
    for (const auto& v : notes)
        if (!v.empty()) end = std::max(end, v.back().end);
    return end;
}

Voices ChooseVoices(const File& file, const FileNotes& read, const std::vector<PartChoice>& choices, std::uint32_t grid,
                    Report& report) {
    // Comes before any other work, so that from here on each choice is known to match at least one
    // note and a chosen track exists in the file.
    RequireNotes(choices, read.notes, file.tracks.size());
    Voices voices;
    // Parts: (track, channel), in order of first appearance in the file.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> parts;
    // Looked up by key only; the order of first appearance lives in `parts`, whose indexes
    // `target` and the roles refer to.
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<Note>> byPart;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> drums;
    std::vector<Note> kept;
    // Whether --voices' choice c names the track or channel of note n.
    const auto picks = [](const PartChoice& c, const Note& n) {
        return (c.kind == PartChoice::Track && c.number == n.track) ||
               (c.kind == PartChoice::Channel && c.number == n.channel + 1u);
    };
    for (const Note& n : read.notes) {
        bool chosen = choices.empty();
        for (const PartChoice& c : choices)
            if (picks(c, n)) chosen = true;
        if (!chosen) continue;
        // Drums are set aside only when nothing was chosen: a --voices entry that names their
        // track or channel brings them in like other notes.
        if (choices.empty() && n.channel == DrumChannel) {
            const auto key = std::make_pair(n.track, n.channel);
            if (std::find(drums.begin(), drums.end(), key) == drums.end()) drums.push_back(key);
            continue;
        }
        kept.push_back(n);
    }
    for (const Note& n : kept) {
        const auto key = std::make_pair(n.track, n.channel);
        if (!byPart.count(key)) parts.push_back(key);
        byPart[key].push_back(n);
    }
    const FileSummary summary = Summarize(file);
    auto source = [&](std::pair<std::uint32_t, std::uint8_t> p) { return TrackSource(summary, p.first, p.second); };

    if (!choices.empty()) {
        // Entry v fills voice v, so there may be no more than three choices, which
        // ParsePartChoices ensures. Choices may overlap: with t2,c1 a note of track 2 on channel 1
        // goes to both voices.
        for (std::size_t v = 0; v < choices.size(); ++v) {
            const PartChoice& c = choices[v];
            std::vector<Note> line;
            for (const Note& n : kept)
                if (picks(c, n)) line.push_back(n);
            voices.sources[v] = c.kind == PartChoice::Track
                                   ? TrackSource(summary, c.number, std::nullopt)
                                   : ChannelSource(summary, static_cast<std::uint8_t>(c.number - 1));
            TakeLine(std::move(line), v, false, voices, report);
        }
        return voices;
    }

    if (parts.empty()) return voices;  // drums alone: nothing to import

    // The parts no voice takes, as the header names them: in file order.
    const auto leaveOut = [&](std::vector<std::pair<std::uint32_t, std::uint8_t>> left) {
        left.insert(left.end(), drums.begin(), drums.end());
        // Pairs sort by track, then channel, which puts the drums back among the other parts of
        // the file.
        std::sort(left.begin(), left.end());
        for (const auto& p : left)
            voices.leftOut.push_back(TrackSource(summary, p.first, p.second, false) + (p.second == DrumChannel ? " (drums)" : ""));
    };

    // Tracks named "voice N" (as this project writes them) go back to voice
    // N, where each plays one note at a time.
    bool named = parts.size() <= 3;
    std::array<bool, 3> taken{};
    std::vector<std::size_t> target;
    for (const auto& p : parts) {
        const std::vector<Note>& list = byPart[p];
        // A note that starts just where the one before ends is no overlap; two that start together
        // are. Comparing neighbours is enough in a list by start: if a note begins while a much
        // earlier one sounds, the note right after that earlier one does too.
        for (std::size_t i = 1; i < list.size() && named; ++i)
            if (list[i].start < list[i - 1].end) named = false;
        const std::string& name = read.trackNames[p.first - 1];
        // "voice 2" gives '2' - '1' = 1, the index of the second voice. "voice 0" gives -1 and
        // "voice 9" gives 8, and both are refused below.
        const int v = name.size() == 7 && name.starts_with("voice ") ? name[6] - '1' : -1;
        // The range is tested before `taken` is indexed. A voice claimed twice also ends the
        // match, as when one track plays on two channels, so each track that passes has a single
        // part.
        if (v < 0 || v > 2 || taken[static_cast<std::size_t>(v)]) named = false;
        else taken[static_cast<std::size_t>(v)] = true;
        // For a name that does not match, this holds a meaningless index; it is read only if every
        // part passed.
        target.push_back(static_cast<std::size_t>(v));
    }
    if (named) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t v = target[i];
            // Copied without TakeLine, since the check above has ruled out overlaps. A voice
            // without a track of its own stays empty: "voice 3" alone fills only index 2.
            voices.notes[v] = byPart[parts[i]];
            voices.sources[v] = source(parts[i]);
            for (const auto& [track, unit] : read.rests)
                if (track == parts[i].first) voices.rests[v].push_back(static_cast<std::int64_t>(unit));
            for (const auto& [track, unit] : read.ends)
                if (track == parts[i].first) voices.ends[v] = static_cast<std::int64_t>(unit);
        }
        leaveOut({});
        return voices;
    }

    // Otherwise whole parts by their roles; only a part that plays more
    // than one note at a time is chosen from note by note: its highest at
    // each onset, or the bass's lowest. One such part alone is shared out
    // among the three voices at each onset.
    bool polyphonicAlone = false;
    if (parts.size() == 1) {
        const std::vector<Note>& list = byPart[parts.front()];
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i].start < list[i - 1].end) polyphonicAlone = true;
    }
    if (!polyphonicAlone) {
        // Built in the order of `parts`, so that the indexes in the roles can be used on `parts`
        // directly.
        std::vector<PartNotes> whole;
        for (const auto& p : parts) whole.push_back({p.first, p.second, byPart[p]});
        const Roles roles = ChooseRoles(whole, grid);
        std::vector<std::size_t> order = {roles.melody};
        order.insert(order.end(), roles.others.begin(), roles.others.end());
        for (std::size_t v = 0; v < order.size(); ++v) {
            const auto& p = parts[order[v]];
            voices.sources[v] = source(p);
            std::vector<Note> line = byPart[p];
            if (v == 0 && !roles.melodyToo.empty()) {  // the melody's other parts, where it rests
                voices.sources[0] += "; where it rests,";
                for (std::size_t k = 0; k < roles.melodyToo.size(); ++k) {
                    const auto& other = parts[roles.melodyToo[k]];
                    voices.sources[0] += (k == 0 ? " " : ", ") + source(other);
                    line.insert(line.end(), byPart[other].begin(), byPart[other].end());
                }
                // Restores the order TakeLine needs after the lists were joined. The sort is
                // stable and the melody's notes were put in first, so where start and sound are
                // equal the melody's own note comes first and is the one kept.
                std::stable_sort(line.begin(), line.end(), [](const Note& a, const Note& b) {
                    return a.start != b.start ? a.start < b.start : a.sound > b.sound;
                });
            }
            // Only the last voice can be the bass and keep its lowest notes. With a melody and a
            // bass alone the bass goes to voice 2, and voice 3 stays empty.
            TakeLine(std::move(line), v, roles.bassLast && v + 1 == order.size(), voices, report);
        }
        std::vector<std::pair<std::uint32_t, std::uint8_t>> left;
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (std::find(order.begin(), order.end(), i) == order.end() &&
                std::find(roles.melodyToo.begin(), roles.melodyToo.end(), i) == roles.melodyToo.end())
                left.push_back(parts[i]);
        leaveOut(std::move(left));
        return voices;
    }

    // Shared out at each onset: the highest sounding note to voice 1, the
    // lowest to voice 3, the highest of the rest to voice 2.
    voices.sources = {"the highest notes", "an inner line", "the lowest notes"};
    leaveOut({});
    std::size_t i = 0;
    while (i < kept.size()) {
        const std::int64_t t = kept[i].start;
        std::vector<Note> fresh;
        // Takes in all notes of one onset before placing any, as the choice of voice depends on
        // which of them is the lowest. The inner loop also moves `i` on to the next onset.
        for (; i < kept.size() && kept[i].start == t; ++i) {
            const Note& n = kept[i];
            const bool twice = std::any_of(fresh.begin(), fresh.end(), [&](const Note& f) { return f.pitch == n.pitch; });
            if (twice) {
                ++report.merged;
                report.Count(Change::Merged, -1, n.track, n.start);
                continue;
            }
            fresh.push_back(n);
        }
        std::sort(fresh.begin(), fresh.end(), [](const Note& a, const Note& b) { return a.pitch > b.pitch; });
        std::vector<int> sounding;
        std::array<bool, 3> busy{};
        // A voice whose note ends exactly at `t` is free. One that still sounds stays busy, and
        // its note is not cut short as TakeLine would do.
        for (std::size_t v = 0; v < 3; ++v)
            if (!voices.notes[v].empty() && voices.notes[v].back().end > t) {
                busy[v] = true;
                sounding.push_back(voices.notes[v].back().pitch);
            }
        for (const Note& n : fresh) {
            // An equal pitch counts as above, so a repeat of a sounding note does not claim voice
            // 1. `sounding` also grows with each note placed at this onset.
            const auto above = std::count_if(sounding.begin(), sounding.end(), [&](int p) { return p >= n.pitch; });
            const auto below = std::count_if(sounding.begin(), sounding.end(), [&](int p) { return p < n.pitch; });
            // Compares addresses, so the loop must go by reference and `fresh` must not change
            // while it runs.
            const bool lowestNew = &n == &fresh.back();
            std::vector<std::size_t> prefs;
            // With all voices free, 72, 67, 64 and 60 go like this: 72 to voice 1, 67 to voice 2,
            // 64 finds voice 2 busy and is dropped, 60 goes to voice 3. A lone note with nothing
            // sounding goes to voice 1, and 76 over a held 72 in voice 1 falls back to voice 2.
            if (above == 0) prefs = {0, 1};
            else if (below == 0 && lowestNew) prefs = {2, 1};
            else prefs = {1};
            bool placed = false;
            for (std::size_t v : prefs)
                if (!busy[v]) {
                    voices.notes[v].push_back(n);
                    busy[v] = true;
                    sounding.push_back(n.pitch);
                    placed = true;
                    break;
                }
            if (!placed) {
                ++report.dropped;
                report.Count(Change::DroppedNoVoice, -1, n.track, n.start);
            }
        }
    }
    return voices;
}

std::vector<PartChoice> ParsePartChoices(const std::string& text) {
    std::vector<PartChoice> out;
    std::size_t pos = 0;
    // Runs while `pos` equals the size too, so that an empty text or a trailing comma yields an
    // empty item and is refused. "2,c10" gives "2", then "c10", and stops at `pos` 6.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        std::string item = text.substr(pos, comma - pos);
        PartChoice c{PartChoice::Track, 0};
        if (!item.empty() && (item[0] == 'c' || item[0] == 't')) {
            c.kind = item[0] == 'c' ? PartChoice::Channel : PartChoice::Track;
            item = item.substr(1);
        }
        // Five digits at most keep std::stoul from overflowing; signs, spaces and a second letter
        // fail here.
        const bool digits = !item.empty() && item.size() <= 5 &&
                            std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (digits) c.number = static_cast<std::uint32_t>(std::stoul(item));
        // Numbers count from 1, so 0 is refused for both kinds. The upper limit for tracks depends
        // on the file and is left to RequireNotes.
        if (!digits || c.number == 0 || (c.kind == PartChoice::Channel && c.number > 16))
            throw std::invalid_argument("--voices takes up to three tracks (2 or t2) or channels (c1 to c16), "
                                        "separated by commas, not '" + text + "'");
        out.push_back(c);
        pos = comma + 1;
    }
    if (out.size() > 3) throw std::invalid_argument("--voices names " + std::to_string(out.size()) + " parts; three at most");
    return out;
}

}  // namespace imports::midi

#include "export/midi/midi_import.hpp"

#include "music/bar_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <map>
#include <numeric>
#include <stdexcept>

#include "export/midi/midi_export.hpp"
#include "export/midi/midi_pitch.hpp"
#include "export/midi/midi_summary.hpp"
#include "music/music.hpp"
#include "synth/engines.hpp"

namespace exports::midi {
namespace {

constexpr int MaxGrid = 960;
constexpr std::uint32_t DefaultGrid = 4;  // sixteenth notes, for files played in by hand
constexpr std::uint32_t DefaultTempo = 500000;
constexpr std::size_t RowWidth = 76;
// The black keys as sharps, and as flats where the key signature has flats.
constexpr const char* SharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* FlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// The instrument all of `parts` play, as " (Flute)"; empty where they
// differ or set none.
std::string Played(const std::vector<const PartSummary*>& parts) {
    std::string name;
    for (const PartSummary* p : parts) {
        const std::string n = InstrumentName(*p);
        if (n.empty() || (!name.empty() && n != name)) return {};
        name = n;
    }
    return name.empty() ? name : " (" + name + ")";
}

// A voice's source as the header names it: "track 3 'Melody' (Flute)", with
// the channel where the track plays on more than one.
std::string TrackSource(const FileSummary& summary, std::uint32_t track, std::optional<std::uint8_t> channel) {
    std::string out = "track " + std::to_string(track);
    if (track == 0 || track > summary.tracks.size()) return out;
    const TrackSummary& t = summary.tracks[track - 1];
    if (!t.name.empty()) out += " '" + Printable(t.name) + "'";
    std::vector<const PartSummary*> parts;
    for (const PartSummary& p : t.parts)
        if (!channel || p.channel == *channel) parts.push_back(&p);
    if (channel && t.parts.size() > 1) out += ", channel " + std::to_string(*channel + 1);
    return out + Played(parts);
}

// "channel 2 (Violin)": channel 0..15.
std::string ChannelSource(const FileSummary& summary, std::uint8_t channel) {
    std::vector<const PartSummary*> parts;
    for (const TrackSummary& t : summary.tracks)
        for (const PartSummary& p : t.parts)
            if (p.channel == channel) parts.push_back(&p);
    return "channel " + std::to_string(channel + 1) + Played(parts);
}

// What a file this project wrote says of itself (the text event of track 1).
struct OwnSettings {
    bool present = false;
    std::optional<synth::EngineKind> engine;
    std::optional<std::uint16_t> tickLength;
    bool noTick = false;  // the score set none
    std::int64_t quarters = 1;  // quarter notes per score length
    double speed = 1.0;
    bool concert = false;
    // Each row's voice (0..2) and its count of notes and rests, in the
    // order the tune placed them (RowsText); empty where the file says none.
    std::vector<std::pair<std::size_t, std::size_t>> rows;
};

// "speaker rows 1x12 2x8": nothing at all where any item is malformed.
std::vector<std::pair<std::size_t, std::size_t>> ReadRows(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    text.remove_prefix(RowsPrefix.size());
    while (!text.empty()) {
        const std::size_t space = std::min(text.find(' '), text.size());
        const std::string_view item = text.substr(0, space);
        text.remove_prefix(std::min(space + 1, text.size()));
        const std::size_t x = item.find('x');
        if (item.size() < 3 || x != 1 || item[0] < '1' || item[0] > '3' || item.size() > 9 ||
            !std::all_of(item.begin() + 2, item.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        const std::size_t count = std::stoul(std::string(item.substr(2)));
        if (count == 0) return {};
        rows.push_back({static_cast<std::size_t>(item[0] - '1'), count});
    }
    return rows;
}

OwnSettings ReadOwnSettings(const File& file) {
    OwnSettings own;
    if (file.tracks.empty()) return own;
    for (const Event& e : file.tracks[0].events)
        if (e.status == 0xFF && e.metaType == MetaSequencer && e.text.size() > 1 && e.text[0] == OwnMakerId &&
            std::string_view(e.text).substr(1).starts_with(RowsPrefix))
            own.rows = ReadRows(std::string_view(e.text).substr(1));
    for (const Event& e : file.tracks[0].events) {
        if (e.status != 0xFF || e.metaType != MetaText || !e.text.starts_with("speaker: ")) continue;
        own.present = true;
        std::string rest = e.text.substr(9);
        while (!rest.empty()) {
            const std::size_t semi = rest.find("; ");
            const std::string item = rest.substr(0, semi);
            rest = semi == std::string::npos ? "" : rest.substr(semi + 2);
            const std::size_t space = item.find(' ');
            if (space == std::string::npos) continue;
            const std::string key = item.substr(0, space), value = item.substr(space + 1);
            try {
                if (key == "engine") own.engine = synth::EngineFromName(value);
                else if (key == "tick" && value == "none") own.noTick = true;
                else if (key == "tick") {
                    // Tick 0 (65536 passes in PulseSynth) has no tune-file row:
                    // the tempo decides then.
                    const unsigned long t = std::stoul(value);
                    if (t >= 1 && t <= 0xFFFF) own.tickLength = static_cast<std::uint16_t>(t);
                } else if (key == "speed") {
                    const double s = std::stod(value);
                    if (s > 0.001 && s < 1000) own.speed = s;
                } else if (key == "pitches") own.concert = value == "concert";
                else if (key == "quarters") {
                    const unsigned long q = std::stoul(value);
                    // Smooth, as every length the notation writes must be.
                    if (q >= 1 && q <= MaxQuartersPerLength && Smooth(static_cast<std::int64_t>(q)))
                        own.quarters = static_cast<std::int64_t>(q);
                }
            } catch (const std::exception&) {
                // A value this reader cannot read is left at its default.
            }
        }
        break;
    }
    return own;
}

struct Note {
    std::uint32_t track;   // 1-based
    std::uint8_t channel;  // 0..15
    int key;
    double sound;  // key with the channel's bend
    std::int64_t start, end;  // grid units
    int pitch = 0;            // notation pitch
    int partMoved = 0;        // octaves its whole part was moved to fit the speaker (up: positive)
    int aloneMoved = 0;       // octaves it was moved on its own after that
};

// What the import changed for some notes: said once for each voice (or
// track), kind and distance, with a count and the first place.
enum class Change : std::uint8_t { PartMoved, NoteMoved, CannotFollow, Merged, DroppedUnderHigher, DroppedNoVoice };

struct ChangeKey {
    Change kind;
    int voice;  // 0..2, or -1 for notes that reached no voice
    std::uint32_t track;
    int octaves;
    auto operator<=>(const ChangeKey&) const = default;
};

struct ChangeCount {
    std::size_t count = 0;
    std::int64_t first = 0;  // grid units
};

std::string Octaves(int k) {
    const int n = k < 0 ? -k : k;
    return n == 1 ? "an octave" : std::to_string(n) + " octaves";
}

// "3 notes moved up an octave ...": what a count of notes went through.
std::string ChangeText(Change kind, std::size_t count, int octaves) {
    const bool one = count == 1;
    const std::string notes = std::to_string(count) + (one ? " note" : " notes");
    const std::string lowest = music::PitchName(static_cast<std::uint8_t>(LowestPitch));
    const std::string highest = music::PitchName(static_cast<std::uint8_t>(HighestPitch));
    const std::string way = octaves > 0 ? "up " : "down ";
    switch (kind) {
        case Change::PartMoved:
            return notes + " moved " + way + Octaves(octaves) + " with " + (one ? "its" : "their") +
                   " whole part, into the speaker's range (" + lowest + " to " + highest + ")";
        case Change::NoteMoved:
            return notes + (octaves > 0 ? " below the speaker's lowest note, " + lowest
                                        : " above the speaker's highest note, " + highest) +
                   ", moved " + way + Octaves(octaves);
        case Change::CannotFollow:
            return notes + " of octave 0 moved up an octave: the notation cannot reach " + (one ? "it" : "them") +
                   " from the note before";
        case Change::Merged: return notes + " merged into the same note struck with " + (one ? "it" : "them");
        case Change::DroppedUnderHigher:
            return notes + " dropped: a higher note of the voice starts with " + (one ? "it" : "each");
        case Change::DroppedNoVoice: return notes + " dropped: no voice was free (three at most)";
    }
    return notes;
}

struct Warning {
    std::int64_t at;  // grid units, for the order
    std::uint32_t track;
    std::string text;
};

class Importer {
public:
    Importer(const File& file, const ImportSettings& settings) : file_(file), settings_(settings) {}
    ImportResult Run();

private:
    void Flatten();
    void CollectNotes();
    void ChooseGrid();
    void SetPitches();
    void Allocate();
    void TakeLine(std::vector<Note> notes, std::size_t voice);
    void ChooseTick();
    std::string Write();

    std::string Place(std::int64_t units) const;
    std::string Where(std::uint32_t track, std::int64_t units) const;
    void Warn(const Note& n, const std::string& text) {
        warnings_.push_back({n.start, n.track, Where(n.track, n.start) + text});
    }
    void Count(Change kind, int voice, std::uint32_t track, std::int64_t at, int octaves = 0) {
        ChangeCount& c = changes_[{kind, voice, track, octaves}];
        if (c.count++ == 0 || at < c.first) c.first = at;
    }
    void CountMoves();
    void SayChanges();
    bool FlatAt(std::int64_t units, int pitch) const;
    Fraction Quarters(std::int64_t units) const { return Fraction(units, grid_); }
    std::int64_t Units(std::uint64_t tick) const {
        return Fraction(static_cast<std::int64_t>(tick) * grid_, file_.ticksPerQuarter).Round();
    }

    const File& file_;
    const ImportSettings& settings_;
    OwnSettings own_;
    synth::EngineKind engine_ = synth::EngineKind::Wave;
    bool concert_ = false;
    double speed_ = 1.0;

    struct Timed {
        std::uint64_t tick;
        std::uint32_t track;
        const Event* event;
    };
    std::vector<Timed> events_;  // every kept event, times made absolute across format 2's tracks
    std::uint64_t endTick_ = 0;
    // Pairs of tick and microseconds per quarter note.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos_;
    // A bar lasts `beats` times `beat`: 6/8 is six beats of 1/2 quarter, 3 quarters in all.
    struct Meter {
        Fraction at;  // quarters
        int beats;
        Fraction beat;  // quarters
        std::int64_t firstBar = 1;  // the number of the bar it starts
    };
    std::vector<Meter> meters_;
    std::vector<std::string> trackNames_;
    std::vector<Note> notes_;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> rests_;  // (track, tick) of rest marks
    std::vector<std::pair<std::uint32_t, std::uint64_t>> ends_;   // (track, tick) of voice ends
    std::vector<std::uint64_t> ticks_;  // every note's start and end, for the grid
    std::uint32_t grid_ = DefaultGrid;
    // Tells whether the grid chosen here meets every note exactly. It stays false for a grid given
    // by the user, which Write therefore asks about separately.
    bool gridFits_ = false;

    std::array<std::vector<Note>, 3> voices_;
    std::array<std::string, 3> voiceSources_;
    std::array<std::vector<std::int64_t>, 3> voiceRests_;  // rest starts, in files this project wrote
    std::array<std::optional<std::int64_t>, 3> voiceEnds_;  // where a voice that ends in rests ends, in those
    std::optional<std::uint16_t> tick_;
    bool ownTick_ = false;  // tick_ as the file's text event gives it
    std::uint32_t tempo_ = DefaultTempo;
    std::vector<std::string> tempoNotes_;
    std::vector<Warning> warnings_;
    std::map<ChangeKey, ChangeCount> changes_;
    struct Key {
        std::int64_t at;  // ticks, then grid units
        int sharps;       // negative: flats
        bool minor;
    };
    std::vector<Key> keys_;
    // Numbers of notes for the "# Changed" line. Drum notes left out are not among them.
    std::size_t moved_ = 0, merged_ = 0, dropped_ = 0;
};

void Importer::Flatten() {
    std::uint64_t offset = 0;
    trackNames_.resize(file_.tracks.size());
    for (std::uint32_t t = 0; t < file_.tracks.size(); ++t) {
        const Track& track = file_.tracks[t];
        for (const Event& e : track.events) {
            events_.push_back({offset + e.tick, t + 1, &e});
            if (e.status == 0xFF && e.metaType == MetaTrackName && trackNames_[t].empty()) trackNames_[t] = e.text;
        }
        endTick_ = std::max(endTick_, offset + track.endTick);
        // A second track after one of 960 ticks starts at tick 960. In formats 0 and 1 the offset
        // stays 0, as their tracks run side by side.
        if (file_.format == 2) offset += track.endTick;  // independent sequences, one after another
    }
    // The sort has to be stable: a release written before a new strike at the same tick must stay
    // before it, and a controller before the note it applies to.
    std::stable_sort(events_.begin(), events_.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
}

void Importer::CollectNotes() {
    struct ChannelState {
        double bend = 0;  // semitones
        double range = 2;
        int rpnHigh = 127, rpnLow = 127;
    };
    std::map<std::pair<std::uint32_t, std::uint8_t>, ChannelState> channels;
    struct Open {
        std::uint64_t tick;
        double sound;
    };
    std::map<std::tuple<std::uint32_t, std::uint8_t, int>, std::vector<Open>> open;
    auto close = [&](std::uint32_t track, std::uint8_t ch, int key, std::uint64_t tick) {
        auto it = open.find({track, ch, key});
        if (it == open.end() || it->second.empty()) return;
        const Open o = it->second.front();
        it->second.erase(it->second.begin());
        notes_.push_back({track, ch, key, o.sound, static_cast<std::int64_t>(o.tick), static_cast<std::int64_t>(tick)});
    };
    for (const Timed& t : events_) {
        const Event& e = *t.event;
        if (e.status == 0xFF) {
            if (e.metaType == MetaTempo && e.text.size() == 3 && !file_.smpte) {
                const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(e.text[i])); };
                const std::uint32_t us = b(0) << 16 | b(1) << 8 | b(2);
                if (us > 0) tempos_.push_back({t.tick, us});
            } else if (e.metaType == MetaTimeSignature && e.text.size() >= 2) {
                const int beats = static_cast<std::uint8_t>(e.text[0]);
                const int power = static_cast<std::uint8_t>(e.text[1]);
                if (beats > 0 && power <= 6)
                    meters_.push_back({Fraction(static_cast<std::int64_t>(t.tick), file_.ticksPerQuarter), beats,
                                       Fraction(4, std::int64_t{1} << power)});
            } else if (e.metaType == MetaKeySignature && !e.text.empty()) {
                keys_.push_back({static_cast<std::int64_t>(t.tick), static_cast<std::int8_t>(e.text[0]),
                                 e.text.size() > 1 && e.text[1] == 1});
            } else if (e.metaType == MetaText && e.text == "rest") {
                rests_.push_back({t.track, t.tick});
            } else if (e.metaType == MetaText && e.text == "end") {
                ends_.push_back({t.track, t.tick});
            }
            continue;
        }
        const std::uint8_t ch = e.status & 0x0F;
        ChannelState& state = channels[{t.track, ch}];
        switch (e.status & 0xF0) {
            case 0x90:
                if (e.data2 > 0) {
                    close(t.track, ch, e.data1, t.tick);  // a second strike ends the first
                    open[{t.track, ch, e.data1}].push_back({t.tick, e.data1 + state.bend});
                    break;
                }
                [[fallthrough]];
            case 0x80: close(t.track, ch, e.data1, t.tick); break;
            case 0xB0:
                if (e.data1 == 101) state.rpnHigh = e.data2;
                else if (e.data1 == 100) state.rpnLow = e.data2;
                else if (e.data1 == 6 && state.rpnHigh == 0 && state.rpnLow == 0) state.range = e.data2;
                else if (e.data1 == 38 && state.rpnHigh == 0 && state.rpnLow == 0)
                    state.range = std::floor(state.range) + e.data2 / 100.0;
                break;
            case 0xE0: state.bend = ((e.data1 | e.data2 << 7) - 8192) / 8192.0 * state.range; break;
            default: break;
        }
    }
    for (auto& [k, list] : open)
        for (const Open& o : list)
            if (endTick_ > o.tick)
                notes_.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), o.sound,
                                  static_cast<std::int64_t>(o.tick), static_cast<std::int64_t>(endTick_)});
    std::stable_sort(notes_.begin(), notes_.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.sound > b.sound;
    });
    std::stable_sort(tempos_.begin(), tempos_.end());
    std::stable_sort(meters_.begin(), meters_.end(), [](const Meter& a, const Meter& b) { return a.at < b.at; });
    if (meters_.empty() || meters_.front().at > Fraction(0)) meters_.insert(meters_.begin(), {Fraction(0), 4, Fraction(1)});
    // A meter starts a bar; the one before ends there, its last bar perhaps short.
    for (std::size_t k = 1; k < meters_.size(); ++k) {
        const Fraction len = meters_[k - 1].beat * Fraction(meters_[k - 1].beats);
        const Fraction bars = (meters_[k].at - meters_[k - 1].at) / len;
        meters_[k].firstBar = meters_[k - 1].firstBar - Fraction(-bars.num, bars.den).Floor();  // + ceiling
    }
}

void Importer::ChooseGrid() {
    if (settings_.grid) {
        grid_ = *settings_.grid;
    } else {
        // The coarsest grid on which every note starts and ends exactly: its
        // N is the division over the largest common factor of all the times.
        // A file of this project's may need any grid; others get a grid a
        // musician would name, or sixteenths.
        std::int64_t common = file_.ticksPerQuarter;
        for (const Note& note : notes_) common = std::gcd(common, std::gcd(note.start, note.end));
        if (own_.present) {  // its rests start and its voices end on the grid too
            for (const auto& marks : {rests_, ends_})
                for (const auto& [track, tick] : marks) common = std::gcd(common, static_cast<std::int64_t>(tick));
            common = std::gcd(common, static_cast<std::int64_t>(endTick_));
        }
        const std::int64_t exact = file_.ticksPerQuarter / common;
        if (own_.present) {
            gridFits_ = Smooth(exact);  // any grid, however fine: the times are the score's
            if (gridFits_) grid_ = static_cast<std::uint32_t>(exact);
        } else {
            for (std::uint32_t n : {1u, 2u, 3u, 4u, 6u, 8u, 12u, 16u, 24u, 32u, 48u, 64u})
                if (!gridFits_ && n % exact == 0) {
                    grid_ = n;
                    gridFits_ = true;
                }
        }
        if (!gridFits_) grid_ = DefaultGrid;
    }
    for (Note& n : notes_) {
        n.start = Units(static_cast<std::uint64_t>(n.start));
        n.end = std::max(Units(static_cast<std::uint64_t>(n.end)), n.start + 1);
    }
    for (auto& r : rests_) r.second = static_cast<std::uint64_t>(Units(r.second));
    for (auto& r : ends_) r.second = static_cast<std::uint64_t>(Units(r.second));
    for (Key& k : keys_) k.at = Units(static_cast<std::uint64_t>(k.at));
}

// Whether a black key is written as a flat: so in keys with flats, but a
// minor key's leading tone is raised (C# in D minor). Without a key
// signature, or in C major, it is a sharp.
bool Importer::FlatAt(std::int64_t units, int pitch) const {
    const auto after = std::upper_bound(keys_.begin(), keys_.end(), units,
                                        [](std::int64_t at, const Key& k) { return at < k.at; });
    if (after == keys_.begin()) return false;
    const Key* key = &*std::prev(after);
    if (key->sharps >= 0) return false;
    const int major = ((7 * key->sharps) % 12 + 12) % 12;  // its tonic's semitones above C
    const int leading = (major + 8) % 12;                  // a semitone below the relative minor's tonic
    return !(key->minor && (pitch - 1) % 12 == leading);
}

std::string Importer::Where(std::uint32_t track, std::int64_t units) const {
    return settings_.sourceName + ": track " + std::to_string(track) + ", " + Place(units) + ": warning: ";
}

std::string Importer::Place(std::int64_t units) const {
    const Fraction q = Quarters(units);
    const auto after = std::upper_bound(meters_.begin() + 1, meters_.end(), q,
                                        [](const Fraction& at, const Meter& m) { return at < m.at; });
    const std::size_t i = static_cast<std::size_t>(after - meters_.begin()) - 1;
    const std::int64_t bar = meters_[i].firstBar;
    const Fraction len = meters_[i].beat * Fraction(meters_[i].beats);
    const Fraction into = q - meters_[i].at;
    const std::int64_t bars = (into / len).Floor();
    const std::int64_t beat = ((into - len * Fraction(bars)) / meters_[i].beat).Floor() + 1;
    return "bar " + std::to_string(bar + bars) + ", beat " + std::to_string(beat);
}

void Importer::SetPitches() {
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<Note*>> parts;
    for (Note& n : notes_) {
        n.pitch = concert_ ? static_cast<int>(std::lround(n.sound)) - ConcertOffset : PitchForSound(engine_, n.sound, speed_);
        parts[{n.track, n.channel}].push_back(&n);
    }
    // A part that leaves the speaker's range moves as a whole, by the fewest
    // octaves that bring the most of its notes in, so that its leaps keep
    // their direction; only what still lies outside moves note by note. A
    // part with a stray note or two stays where it is (the strays move
    // alone): a whole melody an octave from where it was written is a worse
    // change than a leap turned round at one note.
    const auto inRange = [](int p) { return p >= LowestPitch && p <= HighestPitch; };
    for (auto& entry : parts) {
        std::vector<Note*>& list = entry.second;  // a name the lambda can take (clang 14: no structured bindings)
        const auto fitting = [&](int k) {
            return static_cast<std::size_t>(
                std::count_if(list.begin(), list.end(), [&](const Note* n) { return inRange(n->pitch + 12 * k); }));
        };
        const std::size_t inPlace = fitting(0), strays = std::max<std::size_t>(1, list.size() / 20);
        int best = 0;
        std::size_t most = inPlace;
        for (int step = 1; step <= 21; ++step) {  // +1, -1, +2, -2, ...: MIDI's range is under 11 octaves
            const int k = step % 2 == 1 ? (step + 1) / 2 : -(step / 2);
            const std::size_t fits = fitting(k);
            if (fits > most) most = fits, best = k;
        }
        if (most - inPlace <= strays) best = 0;
        for (Note* n : list) {
            n->pitch += 12 * best;
            n->partMoved = best;
            while (n->pitch < LowestPitch) n->pitch += 12, ++n->aloneMoved;
            while (n->pitch > HighestPitch) n->pitch -= 12, --n->aloneMoved;
            if (n->partMoved != 0 || n->aloneMoved != 0) ++moved_;
        }
    }
}

// The moves of the notes that reached a voice, counted by voice.
void Importer::CountMoves() {
    for (std::size_t v = 0; v < 3; ++v)
        for (const Note& n : voices_[v]) {
            if (n.partMoved != 0) Count(Change::PartMoved, static_cast<int>(v), n.track, n.start, n.partMoved);
            if (n.aloneMoved != 0) Count(Change::NoteMoved, static_cast<int>(v), n.track, n.start, n.aloneMoved);
        }
}

void Importer::SayChanges() {
    for (const auto& [key, c] : changes_) {
        const std::string& name = trackNames_[key.track - 1];
        std::string who = "track " + std::to_string(key.track) + (name.empty() ? "" : " '" + name + "'");
        if (key.voice >= 0) who = "voice " + std::to_string(key.voice + 1) + " (" + who + ")";
        warnings_.push_back({c.first, key.track, settings_.sourceName + ": warning: " + who + ": " +
                                                     ChangeText(key.kind, c.count, key.octaves) +
                                                     (c.count == 1 ? ", at " : ", first at ") + Place(c.first)});
    }
}

// One voice from notes that may overlap: of notes that start together the
// highest is kept; a note that starts while another sounds cuts it short.
void Importer::TakeLine(std::vector<Note> notes, std::size_t voice) {
    std::vector<Note>& out = voices_[voice];
    for (const Note& n : notes) {
        if (!out.empty() && out.back().start == n.start) {
            ++(out.back().pitch == n.pitch ? merged_ : dropped_);
            Count(out.back().pitch == n.pitch ? Change::Merged : Change::DroppedUnderHigher, static_cast<int>(voice),
                  n.track, n.start);
            continue;
        }
        if (!out.empty() && out.back().end > n.start) out.back().end = n.start;
        out.push_back(n);
    }
}

void Importer::Allocate() {
    // Parts: (track, channel), in order of first appearance in the file.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> parts;
    std::map<std::pair<std::uint32_t, std::uint8_t>, std::vector<Note>> byPart;
    std::vector<Note> drums;
    std::map<std::uint32_t, bool> drumWarned;
    std::vector<Note> kept;
    // Whether --voices' choice c names the track or channel of note n.
    const auto picks = [](const PartChoice& c, const Note& n) {
        return (c.kind == PartChoice::Track && c.number == n.track) ||
               (c.kind == PartChoice::Channel && c.number == n.channel + 1u);
    };
    for (const Note& n : notes_) {
        bool chosen = settings_.voices.empty();
        for (const PartChoice& c : settings_.voices)
            if (picks(c, n)) chosen = true;
        if (!chosen) continue;
        if (settings_.voices.empty() && n.channel == DrumChannel) {
            if (!drumWarned[n.track]) {
                drumWarned[n.track] = true;
                Warn(n, "channel 10 (drums) is left out; name it with --voices to keep it");
            }
            continue;
        }
        kept.push_back(n);
    }
    for (const Note& n : kept) {
        const auto key = std::make_pair(n.track, n.channel);
        if (!byPart.count(key)) parts.push_back(key);
        byPart[key].push_back(n);
    }
    const FileSummary summary = Summarize(file_);
    auto source = [&](std::pair<std::uint32_t, std::uint8_t> p) { return TrackSource(summary, p.first, p.second); };

    if (!settings_.voices.empty()) {
        for (std::size_t v = 0; v < settings_.voices.size(); ++v) {
            const PartChoice& c = settings_.voices[v];
            std::vector<Note> line;
            for (const Note& n : kept)
                if (picks(c, n)) line.push_back(n);
            voiceSources_[v] = c.kind == PartChoice::Track
                                   ? TrackSource(summary, c.number, std::nullopt)
                                   : ChannelSource(summary, static_cast<std::uint8_t>(c.number - 1));
            TakeLine(std::move(line), v);
        }
        return;
    }

    bool monophonic = parts.size() <= 3;
    for (const auto& p : parts) {
        const std::vector<Note>& list = byPart[p];
        for (std::size_t i = 1; i < list.size() && monophonic; ++i)
            if (list[i].start < list[i - 1].end) monophonic = false;
    }
    if (monophonic) {
        // Tracks named "voice N" (as this project writes them) go back to voice N.
        std::array<bool, 3> taken{};
        std::vector<int> target;
        bool named = true;
        for (const auto& p : parts) {
            const std::string& name = trackNames_[p.first - 1];
            const int v = name.size() == 7 && name.starts_with("voice ") ? name[6] - '1' : -1;
            if (v < 0 || v > 2 || taken[static_cast<std::size_t>(v)]) named = false;
            else taken[static_cast<std::size_t>(v)] = true;
            target.push_back(v);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t v = named ? static_cast<std::size_t>(target[i]) : i;
            voices_[v] = byPart[parts[i]];
            voiceSources_[v] = source(parts[i]);
            for (const auto& [track, unit] : rests_)
                if (track == parts[i].first) voiceRests_[v].push_back(static_cast<std::int64_t>(unit));
            for (const auto& [track, unit] : ends_)
                if (track == parts[i].first) voiceEnds_[v] = static_cast<std::int64_t>(unit);
        }
        return;
    }

    // Shared out at each onset: the highest sounding note to voice 1, the
    // lowest to voice 3, the highest of the rest to voice 2.
    voiceSources_ = {"the highest notes", "an inner line", "the lowest notes"};
    std::size_t i = 0;
    while (i < kept.size()) {
        const std::int64_t t = kept[i].start;
        std::vector<Note> fresh;
        for (; i < kept.size() && kept[i].start == t; ++i) {
            const Note& n = kept[i];
            const bool twice = std::any_of(fresh.begin(), fresh.end(), [&](const Note& f) { return f.pitch == n.pitch; });
            if (twice) {
                ++merged_;
                Count(Change::Merged, -1, n.track, n.start);
                continue;
            }
            fresh.push_back(n);
        }
        std::sort(fresh.begin(), fresh.end(), [](const Note& a, const Note& b) { return a.pitch > b.pitch; });
        std::vector<int> sounding;
        std::array<bool, 3> busy{};
        for (std::size_t v = 0; v < 3; ++v)
            if (!voices_[v].empty() && voices_[v].back().end > t) {
                busy[v] = true;
                sounding.push_back(voices_[v].back().pitch);
            }
        for (const Note& n : fresh) {
            const auto above = std::count_if(sounding.begin(), sounding.end(), [&](int p) { return p >= n.pitch; });
            const auto below = std::count_if(sounding.begin(), sounding.end(), [&](int p) { return p < n.pitch; });
            const bool lowestNew = &n == &fresh.back();
            std::vector<std::size_t> prefs;
            if (above == 0) prefs = {0, 1};
            else if (below == 0 && lowestNew) prefs = {2, 1};
            else prefs = {1};
            bool placed = false;
            for (std::size_t v : prefs)
                if (!busy[v]) {
                    voices_[v].push_back(n);
                    busy[v] = true;
                    sounding.push_back(n.pitch);
                    placed = true;
                    break;
                }
            if (!placed) {
                ++dropped_;
                Count(Change::DroppedNoVoice, -1, n.track, n.start);
            }
        }
    }
}

// Gives `tick_` the file's own value if it has one and the user did not ask for another engine,
// whose ticks may last differently. Otherwise one tempo is picked for the whole tune and converted
// to the engine's tick length.
void Importer::ChooseTick() {
    if (own_.present && !settings_.engine && (own_.tickLength || own_.noTick)) {
        tick_ = own_.tickLength;
        ownTick_ = true;
        return;
    }
    auto near = [](std::uint32_t a, std::uint32_t b) {  // within 1%: the same tempo to a listener
        return std::abs(static_cast<double>(a) - static_cast<double>(b)) <= 0.01 * std::max(a, b);
    };
    // The tempo that holds longest over the notes; the others are noted.
    std::int64_t end = 0;
    for (const auto& v : voices_)
        if (!v.empty()) end = std::max(end, v.back().end);
    // Back to file ticks, the unit of `tempos_`. Only notes that got a voice count, so tempo
    // changes after the last of them are ignored.
    const std::uint64_t endTick = static_cast<std::uint64_t>(Fraction(end * file_.ticksPerQuarter, grid_).Round());
    struct Span {
        std::uint64_t from, to;
        std::uint32_t tempo;
    };
    std::vector<Span> spans;
    std::uint32_t current = DefaultTempo;
    std::uint64_t from = 0;
    // Makes stretches of constant tempo. Of several tempos at one tick the last wins, since a
    // stretch without length is not stored.
    for (const auto& [tick, us] : tempos_) {
        if (tick >= endTick) break;
        if (tick > from) spans.push_back({from, tick, current});
        from = std::max(from, tick);
        current = us;
    }
    // At least one stretch must exist, because its tempo is the starting choice below.
    if (endTick > from || spans.empty()) spans.push_back({from, std::max(endTick, from), current});
    std::map<std::uint32_t, std::uint64_t> held;
    // Stretches of the same tempo are added up: 4 bars, 5 bars of another and 4 bars more of the
    // first let the first win with 8.
    for (const Span& sp : spans) held[sp.tempo] += sp.to - sp.from;
    std::uint64_t best = 0;
    tempo_ = spans.front().tempo;
    for (const Span& sp : spans)  // the earliest of the longest held
        if (held[sp.tempo] > best) best = held[sp.tempo], tempo_ = sp.tempo;
    // A file of this project's follows the engine's chords with small
    // changes; only others' changes are the music's.
    for (std::size_t i = 0; i < spans.size() && !own_.present; ++i) {
        // A change close to the stretch before it is not reported either, so a gradual slowing
        // made of small steps does not give a warning for each.
        if (near(spans[i].tempo, tempo_) || (i > 0 && near(spans[i - 1].tempo, spans[i].tempo))) continue;
        char text[160];
        std::snprintf(text, sizeof text, "%.4g quarter notes a minute from here are played at %.4g",
                      60e6 / spans[i].tempo, 60e6 / tempo_);
        const std::int64_t at = Units(spans[i].from);
        const std::string where = Where(1, at);
        warnings_.push_back({at, 1, where + text});
        tempoNotes_.push_back(where.substr(settings_.sourceName.size() + 2, where.find(": warning") -
                                           settings_.sourceName.size() - 2) + ": " + text);
    }
    // The samples that one score length lasts: seconds per quarter, times the sample rate, times
    // the quarters to a length.
    const double samplesPerBeat =
        tempo_ / 1e6 * synth::SamplesPerSecond(engine_, speed_) * static_cast<double>(own_.quarters);
    long tick = 0;
    switch (engine_) {
        case synth::EngineKind::Wave:  // passes of tickLength + 1 samples
            tick = std::lround(samplesPerBeat / synth::WaveTraits::PassesPerChord) - 1;
            break;
        case synth::EngineKind::Pulse:  // tickLength passes of a fixed length
            tick = std::lround(samplesPerBeat / synth::PulseTraits::SamplesPerPass);
            break;
    }
    // Limited before the cast, which would wrap otherwise; a very slow tempo ends at the largest
    // tick, and 0 cannot be written in a tune.
    tick_ = static_cast<std::uint16_t>(std::clamp(tick, 1L, 65535L));
}

// The notation of one voice, bar by bar, from its state at the start.
struct Writer {
    // These are the values a voice starts from. What is written is relative to them, so they have
    // to agree with the state the notation gives a fresh voice.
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
        // Shrinks the piece until its length in lowest terms can be written; a single unit always
        // can, so the loop ends. 11 units on a grid of 4 become 10 (5/2) and 1.
        std::int64_t a = std::min(units, longest);
        while (!Smooth(Fraction(a, grid).num)) --a;
        out.push_back(a);
        units -= a;
    }
    return out;
}

std::string Importer::Write() {
    struct Item {
        std::int64_t start, length;
        int pitch;  // 0: a rest
        std::uint32_t track = 0;
    };
    std::int64_t end = 0;
    for (const auto& v : voices_)
        if (!v.empty()) end = std::max(end, v.back().end);
    if (own_.present) end = std::max(end, Units(endTick_));

    // Bar lines, in grid units.
    std::vector<Fraction> bars;
    {
        const Fraction last = Quarters(end);
        for (std::size_t i = 0; i < meters_.size(); ++i) {
            const Fraction len = meters_[i].beat * Fraction(meters_[i].beats);
            const Fraction stop = i + 1 < meters_.size() ? meters_[i + 1].at : last;
            for (Fraction b = meters_[i].at; b < stop && bars.size() < 100000; b = b + len) bars.push_back(b * Fraction(grid_));
        }
        if (bars.empty()) bars.push_back(Fraction(0));
    }
    // A file of this project's holds lengths its notation wrote; others'
    // long notes and rests are cut where a chord would grow too long beside
    // a short one for the score's length changes (terms up to 255).
    const std::int64_t longest = own_.present ? std::numeric_limits<std::int64_t>::max() : 255;
    // Bounds the work: others' notes are cut into pieces of at most 255
    // grid units; a file of this project's holds a piece a written length.
    if ((own_.present ? end / (grid_ * own_.quarters) : end) > 25'000'000)
        throw FormatError("the music lasts " + std::to_string(end / grid_) + " quarter notes, more than a tune can hold");
    std::array<std::vector<Item>, 3> items;
    for (std::size_t v = 0; v < 3; ++v) {
        if (voices_[v].empty()) continue;
        std::int64_t t = 0;
        auto rest = [&](std::int64_t until) {
            std::vector<std::int64_t> cuts;
            for (std::int64_t r : voiceRests_[v])
                if (r > t && r < until) cuts.push_back(r);
            if (!own_.present)  // long rests stop at bar lines, for the eye
                for (const Fraction& bar : bars)
                    if (bar.den == 1 && bar.num > t && bar.num < until) cuts.push_back(bar.num);
            std::sort(cuts.begin(), cuts.end());
            cuts.push_back(until);
            for (std::int64_t c : cuts) {
                if (c <= t) continue;
                for (std::int64_t piece : Pieces(c - t, grid_ * own_.quarters, longest)) {
                    items[v].push_back({t, piece, 0});
                    t += piece;
                }
            }
        };
        for (const Note& n : voices_[v]) {
            if (n.start > t) rest(n.start);
            for (std::int64_t piece : Pieces(n.end - n.start, grid_ * own_.quarters, longest)) {
                items[v].push_back({t, piece, n.pitch, n.track});
                t += piece;
            }
        }
        const bool restsAtEnd = std::any_of(voiceRests_[v].begin(), voiceRests_[v].end(), [&](std::int64_t r) { return r >= t; });
        if (!own_.present || restsAtEnd) rest(voiceEnds_[v].value_or(end));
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
            std::string text = w.Length(Fraction(it.length, grid_ * own_.quarters));
            if (it.pitch == 0) {
                text += 'R';
            } else if (std::optional<std::string> p = w.Pitch(it.pitch, FlatAt(it.start, it.pitch))) {
                text += *p;
            } else {
                // Only a note in octave 0 after a high pitch class: up it goes.
                text += *w.Pitch(it.pitch + 12, FlatAt(it.start, it.pitch));
                ++moved_;
                Count(Change::CannotFollow, static_cast<int>(v), it.track, it.start);
            }
            cells[v][b] += text;
            texts[v].push_back(std::move(text));
        }
    }

    std::string out = "# " + settings_.sourceName + ", imported by speaker import.\n";
    char line[200];
    std::snprintf(line, sizeof line, "# Tempo: %.4g quarter notes a minute; a quarter note is a length of 1.\n",
                  60e6 / tempo_);
    if (!ownTick_) out += line;
    for (const std::string& t : tempoNotes_) out += "# Tempo not kept: " + t + ".\n";
    std::snprintf(line, sizeof line, "# Grid: 1/%u of a quarter note%s.\n", grid_,
                  settings_.grid || gridFits_ ? "" : " (the notes were rounded to it)");
    out += line;
    for (std::size_t v = 0; v < 3; ++v)
        if (!voiceSources_[v].empty() && !voices_[v].empty())
            out += "# Voice " + std::to_string(v + 1) + ": " + voiceSources_[v] + ".\n";
    if (moved_ + merged_ + dropped_ > 0)
        out += "# Changed: " + std::to_string(moved_) + " moved by octaves, " + std::to_string(merged_) + " merged, " +
               std::to_string(dropped_) + " dropped (see the import's warnings).\n";
    out += "\nengine " + std::string(synth::Describe(engine_).name) + "\n";
    if (tick_) out += "tick " + std::to_string(*tick_) + "\n";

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
        if (own_.rows.empty()) return std::nullopt;
        Layout l{{}, Heading::Rows};
        std::array<std::size_t, 3> next{};
        for (const auto& [v, count] : own_.rows) {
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
        const std::uint32_t track = voices_[r.voice].empty() ? 1 : voices_[r.voice].front().track;
        warnings_.push_back({at, track, Where(track, at) + "voice " + std::to_string(r.voice + 1) +
                                            " from here does not all fit the score; `speaker check` names the notes "
                                            "left out"});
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

ImportResult Importer::Run() {
    own_ = ReadOwnSettings(file_);
    engine_ = settings_.engine ? *settings_.engine : own_.engine.value_or(synth::EngineKind::Wave);
    concert_ = settings_.concert || own_.concert;
    speed_ = own_.present ? own_.speed : 1.0;
    Flatten();
    CollectNotes();
    ChooseGrid();
    SetPitches();
    Allocate();
    if (std::all_of(voices_.begin(), voices_.end(), [](const std::vector<Note>& v) { return v.empty(); }))
        throw FormatError(settings_.voices.empty() ? "no notes to import" : "no notes in the tracks or channels --voices names");
    ChooseTick();
    CountMoves();
    ImportResult result;
    result.tune = Write();
    SayChanges();
    std::stable_sort(warnings_.begin(), warnings_.end(), [](const Warning& a, const Warning& b) { return a.at < b.at; });
    for (Warning& w : warnings_) result.warnings.push_back(std::move(w.text));
    return result;
}

}  // namespace

// "2,c1" gives track 2 and channel 1. Numbers count from 1, and 0 is refused. One bad item refuses
// the whole text.
std::vector<PartChoice> ParsePartChoices(const std::string& text) {
    std::vector<PartChoice> out;
    std::size_t pos = 0;
    // Runs once more at the very end of the text, so an empty text or a trailing comma gives an
    // empty item, which is refused.
    while (pos <= text.size()) {
        const std::size_t comma = std::min(text.find(',', pos), text.size());
        std::string item = text.substr(pos, comma - pos);
        PartChoice c{PartChoice::Track, 0};
        if (!item.empty() && (item[0] == 'c' || item[0] == 't')) {
            c.kind = item[0] == 'c' ? PartChoice::Channel : PartChoice::Track;
            item = item.substr(1);
        }
        // Five digits at most, so stoul cannot run out of range.
        const bool digits = !item.empty() && item.size() <= 5 &&
                            std::all_of(item.begin(), item.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        if (digits) c.number = static_cast<std::uint32_t>(std::stoul(item));
        if (!digits || c.number == 0 || (c.kind == PartChoice::Channel && c.number > 16))
            throw std::invalid_argument("--voices takes up to three tracks (2 or t2) or channels (c1 to c16), "
                                        "separated by commas, not '" + text + "'");
        out.push_back(c);
        pos = comma + 1;
    }
    if (out.size() > 3) throw std::invalid_argument("--voices names " + std::to_string(out.size()) + " parts; three at most");
    return out;
}

// "1/6" and "6" mean the same. No value, for "auto", leaves the choice to ChooseGrid.
std::optional<std::uint32_t> ParseGrid(const std::string& text) {
    if (text == "auto") return std::nullopt;
    const std::string n = text.starts_with("1/") ? text.substr(2) : text;
    const bool digits = !n.empty() && n.size() <= 4 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Text that is not a number becomes 0 and is refused with the values out of range.
    const long v = digits ? std::stol(n) : 0;
    if (v < 1 || v > MaxGrid || !Smooth(v))
        throw std::invalid_argument("--grid takes auto or 1/N of a quarter note, N from 1 to 960 with no prime "
                                    "factor above 7 (1/4: sixteenths, 1/6: eighth triplets), not '" + text + "'");
    return static_cast<std::uint32_t>(v);
}

ImportResult ImportMidi(const File& file, const ImportSettings& settings) { return Importer(file, settings).Run(); }

}  // namespace exports::midi

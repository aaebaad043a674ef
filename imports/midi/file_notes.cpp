/*
 * Reads a parsed MIDI file into notes, tempos, meters, keys and the program's own settings.
 * ReadNotes takes the settings from the first track, Flatten merges all tracks into one list in
 * time order, and CollectNotes goes through that list once, pairing strikes with releases and
 * following pitch bend for each track and channel. CollectNotes relies on the endTick that Flatten
 * fills, to end notes still sounding. The merged list points into the File, which must outlive it.
 * Sorting and tidying wait until the last event has been seen.
 */
#include "imports/midi/file_notes.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>
#include <tuple>

#include "export/midi/midi_export.hpp"
#include "synth/engines.hpp"

namespace imports::midi {
namespace {

using namespace exports::midi;

// "speaker rows 1x12 2x8": nothing at all where any item is malformed.
std::vector<std::pair<std::size_t, std::size_t>> ReadRows(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    // The caller has checked that the text starts with the prefix, so this cut stays in range.
    text.remove_prefix(RowsPrefix.size());
    while (!text.empty()) {
        // The last item has no space after it: find then gives npos, and the minimum makes the
        // item reach to the end.
        const std::size_t space = std::min(text.find(' '), text.size());
        const std::string_view item = text.substr(0, space);
        text.remove_prefix(std::min(space + 1, text.size()));
        const std::size_t x = item.find('x');
        // An item is a digit 1 to 3, an 'x' and one to seven digits. The limit of nine characters
        // keeps stoul in range, as 1x9999999 is the largest item. Two spaces in a row give an
        // empty item, which counts as malformed.
        if (item.size() < 3 || x != 1 || item[0] < '1' || item[0] > '3' || item.size() > 9 ||
            !std::all_of(item.begin() + 2, item.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        const std::size_t count = std::stoul(std::string(item.substr(2)));
        if (count == 0) return {};
        // The first number is stored from 0: "2x8" becomes {1, 8}.
        rows.push_back({static_cast<std::size_t>(item[0] - '1'), count});
    }
    return rows;
}

OwnSettings ReadOwnSettings(const File& file) {
    OwnSettings own;
    if (file.tracks.empty()) return own;
    // Where several events match, the last one holds, even if it is malformed and so leaves the
    // rows empty.
    for (const Event& e : file.tracks[0].events)
        if (e.status == 0xFF && e.metaType == MetaSequencer && e.text.size() > 1 && e.text[0] == OwnMakerId &&
            std::string_view(e.text).substr(1).starts_with(RowsPrefix))
            own.rows = ReadRows(std::string_view(e.text).substr(1));
    for (const Event& e : file.tracks[0].events) {
        if (e.status != 0xFF || e.metaType != MetaText || !e.text.starts_with("speaker: ")) continue;
        own.present = true;
        // Skips the nine characters of "speaker: ". What follows is split at "; " and then at the
        // first space, so "tick 300; speed 1.5" gives tick 300 and speed 1.5.
        std::string rest = e.text.substr(9);
        while (!rest.empty()) {
            const std::size_t semi = rest.find("; ");
            const std::string item = rest.substr(0, semi);
            rest = semi == std::string::npos ? "" : rest.substr(semi + 2);
            const std::size_t space = item.find(' ');
            if (space == std::string::npos) continue;
            const std::string key = item.substr(0, space), value = item.substr(space + 1);
            // The try holds one item, so a value that throws loses only itself and the loop goes
            // on.
            try {
                if (key == "engine") own.engine = synth::EngineFromName(value);
                else if (key == "tick" && value == "none") own.noTick = true;
                else if (key == "tick") {
                    // Tick 0 (65536 passes in PulseSynth) has no tune-file row:
                    // the tempo decides then.
                    const unsigned long t = std::stoul(value);
                    // The upper bound is what 16 bits hold; 65536 would become 0 in the cast.
                    if (t >= 1 && t <= 0xFFFF) own.tickLength = static_cast<std::uint16_t>(t);
                } else if (key == "speed") {
                    own.unreadSpeed = value;  // until it reads
                    const double s = std::stod(value);
                    // Out of range or not a number (a NaN fails both comparisons), the value stays
                    // in unreadSpeed and speed keeps its default.
                    if (s > 0.001 && s < 1000) {
                        own.speed = s;
                        own.unreadSpeed.clear();
                    }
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
        // Only the first such text is read.
        break;
    }
    return own;
}

// Every event with its time made absolute: format 2's tracks are
// independent sequences, one after another.
struct Timed {
    std::uint64_t tick;
    std::uint32_t track;
    const Event* event;
};

std::vector<Timed> Flatten(const File& file, FileNotes& read) {
    std::vector<Timed> events;
    std::uint64_t offset = 0;
    read.trackNames.resize(file.tracks.size());
    for (std::uint32_t t = 0; t < file.tracks.size(); ++t) {
        const Track& track = file.tracks[t];
        for (const Event& e : track.events) {
            // Tracks are numbered from 1 in the events, while trackNames counts from 0. The first
            // name in a track that is not empty is kept.
            events.push_back({offset + e.tick, t + 1, &e});
            if (e.status == 0xFF && e.metaType == MetaTrackName && read.trackNames[t].empty()) read.trackNames[t] = e.text;
        }
        // Tracks ending at 960 and 480 make an end of 960, or of 1440 in format 2, where the
        // second starts at 960.
        read.endTick = std::max(read.endTick, offset + track.endTick);
        if (file.format == 2) offset += track.endTick;  // independent sequences, one after another
    }
    // Stable, so events at one tick keep their order in the file, and a release written before a
    // new strike of the same key is still handled first.
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) { return a.tick < b.tick; });
    return events;
}

void CollectNotes(const File& file, const std::vector<Timed>& events, FileNotes& read) {
    // Kept for each track and channel together, so a bend in one track does not touch the same
    // channel in another. 127 and 127 select no parameter, so data entry does nothing until 0 and
    // 0 are chosen.
    struct ChannelState {
        double bend = 0;  // semitones
        double range = 2;
        int rpnHigh = 127, rpnLow = 127;
    };
    std::map<std::pair<std::uint32_t, std::uint8_t>, ChannelState> channels;
    struct Open {
        std::uint64_t tick;
        double sound;
        int velocity;
    };
    std::map<std::tuple<std::uint32_t, std::uint8_t, int>, std::vector<Open>> open;
    // Ends the open strike of a key; a release with nothing open is ignored. Since a new strike
    // calls this first, a list holds one entry at most.
    auto close = [&](std::uint32_t track, std::uint8_t ch, int key, std::uint64_t tick) {
        auto it = open.find({track, ch, key});
        if (it == open.end() || it->second.empty()) return;
        const Open o = it->second.front();
        it->second.erase(it->second.begin());
        read.notes.push_back({track, ch, key, o.sound, o.velocity, static_cast<std::int64_t>(o.tick), static_cast<std::int64_t>(tick)});
    };
    for (const Timed& t : events) {
        const Event& e = *t.event;
        if (e.status == 0xFF) {
            if (e.metaType == MetaTempo && e.text.size() == 3 && !file.smpte) {
                const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(e.text[i])); };
                // Three bytes, high first, give microseconds for a quarter note: 07 A1 20 is
                // 500000. A tempo of zero is kept apart, out of the tempo list.
                const std::uint32_t us = b(0) << 16 | b(1) << 8 | b(2);
                if (us > 0) read.tempos.push_back({t.tick, us});
                else read.zeroTempos.push_back({t.track, t.tick});
            } else if (e.metaType == MetaTimeSignature && e.text.size() >= 2) {
                const int beats = static_cast<std::uint8_t>(e.text[0]);
                const int power = static_cast<std::uint8_t>(e.text[1]);
                // The second byte is a power of two: 6 and 3 mean 6/8, six beats of 4/8 of a
                // quarter note. Zero beats must be refused, as the bar length is a divisor below.
                if (beats > 0 && power <= 6)
                    read.meters.push_back({Fraction(static_cast<std::int64_t>(t.tick), file.ticksPerQuarter), beats,
                                       Fraction(4, std::int64_t{1} << power)});
            } else if (e.metaType == MetaKeySignature && !e.text.empty()) {
                // The first byte is signed, flats being negative: 0xFD is -3, three flats. A
                // second byte of 1 means minor.
                read.keys.push_back({static_cast<std::int64_t>(t.tick), static_cast<std::int8_t>(e.text[0]),
                                 e.text.size() > 1 && e.text[1] == 1});
            } else if (e.metaType == MetaText && e.text == "rest") {
                read.rests.push_back({t.track, t.tick});
            } else if (e.metaType == MetaText && e.text == "end") {
                read.ends.push_back({t.track, t.tick});
            }
            continue;
        }
        const std::uint8_t ch = e.status & 0x0F;
        ChannelState& state = channels[{t.track, ch}];
        switch (e.status & 0xF0) {
            case 0x90:
                // A strike with velocity 0 is a release and falls through to 0x80.
                if (e.data2 > 0) {
                    close(t.track, ch, e.data1, t.tick);  // a second strike ends the first
                    // The bend is taken at the strike, so a later one does not change a note
                    // already sounding.
                    open[{t.track, ch, e.data1}].push_back({t.tick, e.data1 + state.bend, e.data2});
                    break;
                }
                [[fallthrough]];
            case 0x80: close(t.track, ch, e.data1, t.tick); break;
            // Controllers 101 and 100 choose a parameter, 0 and 0 being the bend range; 6 then
            // sets its semitones and 38 its cents. So 12 and 50 give 12.5, and the floor keeps a
            // repeated 38 from adding up.
            case 0xB0:
                if (e.data1 == 101) state.rpnHigh = e.data2;
                else if (e.data1 == 100) state.rpnLow = e.data2;
                else if (e.data1 == 6 && state.rpnHigh == 0 && state.rpnLow == 0) state.range = e.data2;
                else if (e.data1 == 38 && state.rpnHigh == 0 && state.rpnLow == 0)
                    state.range = std::floor(state.range) + e.data2 / 100.0;
                break;
            // 14 bits, low seven first, with 8192 as the centre: bytes 0 and 96 make 12288, half
            // the range, or one semitone at the default range of 2.
            case 0xE0: state.bend = ((e.data1 | e.data2 << 7) - 8192) / 8192.0 * state.range; break;
            default: break;
        }
    }
    // Notes never released last to the end of the file; one struck on the final tick would have no
    // length and is left out.
    for (auto& [k, list] : open)
        for (const Open& o : list)
            if (read.endTick > o.tick)
                read.notes.push_back({std::get<0>(k), std::get<1>(k), std::get<2>(k), o.sound, o.velocity,
                                  static_cast<std::int64_t>(o.tick), static_cast<std::int64_t>(read.endTick)});
    // Notes that start together are put highest first. This must come before the near-start step,
    // which takes front() as the earliest.
    std::stable_sort(read.notes.begin(), read.notes.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.sound > b.sound;
    });
    // By time alone: of tempos at one tick, the one last in the file holds.
    std::stable_sort(read.tempos.begin(), read.tempos.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A tempo, meter or key set a few ticks in, no later than the first
    // note, is the file's own from the start: an editor that moved
    // everything by a tick (abc2midi's karaoke files) made it two meters,
    // and the default tempo before its own. Each keeps its place among
    // those truly at 0, the later holding.
    if (!read.notes.empty()) {
        // A 32nd of a quarter note, at least one tick, but no later than the first note: at 480
        // ticks this is 15, or 10 if the first note starts at 10.
        const auto nearStart = std::min<std::uint64_t>(std::max<std::uint64_t>(file.ticksPerQuarter / 32, 1),
                                                       static_cast<std::uint64_t>(read.notes.front().start));
        for (auto& tempo : read.tempos)
            if (tempo.first <= nearStart) tempo.first = 0;
        for (Meter& m : read.meters)
            if (m.at <= Fraction(static_cast<std::int64_t>(nearStart), file.ticksPerQuarter)) m.at = Fraction(0);
        for (KeySignature& k : read.keys)
            if (k.at <= static_cast<std::int64_t>(nearStart)) k.at = 0;
    }
    std::stable_sort(read.meters.begin(), read.meters.end(), [](const Meter& a, const Meter& b) { return a.at < b.at; });
    // Several at one tick are one meter, the last (some writers set it twice
    // at 0, once in a tempo track and once in the tune's).
    for (std::size_t k = read.meters.size(); k-- > 1;)
        if (read.meters[k - 1].at == read.meters[k].at) read.meters.erase(read.meters.begin() + static_cast<std::ptrdiff_t>(k - 1));
    // The list then always begins at 0, in 4/4 where the file sets nothing there, and the loop
    // below has a meter to count from.
    if (read.meters.empty() || read.meters.front().at > Fraction(0)) read.meters.insert(read.meters.begin(), {Fraction(0), 4, Fraction(1)});
    // A meter starts a bar; the one before ends there, its last bar perhaps short.
    for (std::size_t k = 1; k < read.meters.size(); ++k) {
        const Fraction len = read.meters[k - 1].beat * Fraction(read.meters[k - 1].beats);
        const Fraction bars = (read.meters[k].at - read.meters[k - 1].at) / len;
        // Negating, taking the floor and subtracting rounds up: ten quarters of 4/4 are 5/2 bars,
        // the floor of -5/2 is -3, and the new meter starts three bars on.
        read.meters[k].firstBar = read.meters[k - 1].firstBar - Fraction(-bars.num, bars.den).Floor();  // + ceiling
    }
}

}  // namespace

FileNotes ReadNotes(const File& file) {
    FileNotes read;
    read.own = ReadOwnSettings(file);
    CollectNotes(file, Flatten(file, read), read);
    return read;
}

}  // namespace imports::midi

/*
 * Condenses a parsed MIDI file into one summary per track and, within it, one part per channel
 * that plays notes. Summarize reads the events three times: for program changes, for the karaoke
 * mark, then track by track for names, lyrics and notes. In the last pass PartState turns strikes
 * and releases into spans, from which MostAtOnce gets the polyphony, while ProgramAt looks up the
 * instrument at the part's first note. The functions at the end turn programs, keys and raw file
 * text into printable strings.
 */
#include "export/midi/midi_summary.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "music/utf8.hpp"

namespace exports::midi {
namespace {

constexpr std::string_view KaraokeMark = "@KMIDI KARAOKE FILE";

// Indexed by program number counted from 0, so the order is part of the data: an entry moved or
// dropped would misname the ones after it.
constexpr std::array<std::string_view, 128> ProgramNames = {
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavi",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1",
    "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
    "Synth Voice", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1", "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
    "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)",
    "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
    "Gunshot",
};

struct ProgramChange {
    std::size_t track;
    std::uint32_t tick;
    std::uint8_t channel, program;
};

// A part's notes while the track is read: the key's open strike, if any,
// and each note's start and end.
struct PartState {
    PartSummary summary;
    // Set at the first strike, so it means something only once summary.notes is above 0; ProgramAt
    // is asked about this tick.
    std::uint32_t firstTick = 0;
    std::map<std::uint8_t, std::uint32_t> open;  // key -> tick struck
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;

    // A release with no open strike for its key leaves no span.
    void Close(std::uint8_t key, std::uint32_t tick) {
        const auto it = open.find(key);
        if (it == open.end()) return;
        spans.emplace_back(it->second, tick);
        open.erase(it);
    }
};

// The most spans that overlap: an end and a start at the same tick do not.
unsigned MostAtOnce(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) {
    std::vector<std::pair<std::uint32_t, int>> edges;
    // A span of no length would sort its end before its own start and never raise the count, so it
    // is left out here.
    for (const auto& [start, end] : spans)
        if (end > start) {
            edges.emplace_back(start, 1);
            edges.emplace_back(end, -1);
        }
    // Spans 0-10 and 10-20 give (0,+1), (10,-1), (10,+1), (20,-1): the running count goes 1, 0, 1,
    // 0, and the most is 1.
    std::sort(edges.begin(), edges.end());  // at one tick, ends (-1) before starts
    int now = 0, most = spans.empty() ? 0 : 1;  // a note of no length still sounds alone
    for (const auto& e : edges) most = std::max(most, now += e.second);
    return static_cast<unsigned>(most);
}

// The program a channel has at `tick` in `track`. Tracks of formats 0 and
// 1 play together, so a change in one applies to the others; format 2's
// tracks are sequences of their own.
std::optional<std::uint8_t> ProgramAt(const std::vector<ProgramChange>& changes, const File& file, std::size_t track,
                                      std::uint8_t channel, std::uint32_t tick) {
    std::optional<std::uint8_t> program;
    std::uint32_t latest = 0;
    for (const ProgramChange& c : changes) {
        // A change at the very tick of the note counts, wherever the two events stand in the file.
        if (c.channel != channel || c.tick > tick || (file.format == 2 && c.track != track)) continue;
        // The list runs track by track, so its ticks can step back and the latest must be searched
        // for. With >=, the later entry wins a tie: of two changes at tick 0, in tracks 0 and 1,
        // track 1's holds.
        if (!program || c.tick >= latest) {
            program = c.program;
            latest = c.tick;
        }
    }
    return program;
}

}  // namespace

FileSummary Summarize(const File& file) {
    FileSummary out;
    out.format = file.format;
    out.ticksPerQuarter = file.ticksPerQuarter;
    out.smpte = file.smpte;
    // Gathered from the whole file before any part is summed up, because a part's program may be
    // set in a later track.
    std::vector<ProgramChange> changes;
    for (std::size_t t = 0; t < file.tracks.size(); ++t)
        for (const Event& e : file.tracks[t].events)
            if ((e.status & 0xF0) == 0xC0)
                changes.push_back({t, e.tick, static_cast<std::uint8_t>(e.status & 0x0F), e.data1});
    // A karaoke file (.kar) says so in a text event and sings in text
    // events, not lyric ones; its own fields (the title, the language...)
    // start with @.
    bool karaoke = false;
    // A pass of its own, since the mark decides how text events count in tracks that come before
    // it too.
    for (const Track& track : file.tracks)
        for (const Event& e : track.events)
            karaoke = karaoke || (e.status == 0xFF && e.metaType == MetaText && e.text.starts_with(KaraokeMark));
    for (std::size_t t = 0; t < file.tracks.size(); ++t) {
        const Track& track = file.tracks[t];
        TrackSummary summary;
        // Keyed by channel, which puts the parts in rising channel order. It starts anew with each
        // track: the same channel in two tracks makes two parts, and a note-off ends only notes of
        // its own track.
        std::map<std::uint8_t, PartState> parts;
        // A flag rather than a test for an empty name, so that an empty first name is kept and not
        // replaced by a later one.
        bool named = false;
        for (const Event& e : track.events) {
            if (e.status == 0xFF) {
                if (e.metaType == MetaTrackName && !named) {
                    summary.name = e.text;
                    named = true;
                }
                // The condition adds 0 or 1. The karaoke mark itself starts with @ and so is not
                // counted as words.
                summary.lyrics += e.metaType == MetaLyric ||
                                  (karaoke && e.metaType == MetaText && !e.text.empty() && !e.text.starts_with('@'));
                continue;
            }
            const std::uint8_t kind = e.status & 0xF0;
            if (kind != 0x80 && kind != 0x90) continue;
            const auto channel = static_cast<std::uint8_t>(e.status & 0x0F);
            PartState& part = parts[channel];
            // Must come before the new strike is stored below, which would otherwise overwrite the
            // earlier start and lose that note's span.
            part.Close(e.data1, e.tick);  // a note-off, or a second strike, which ends the first
            // In MIDI a note-on of velocity 0 is a note-off.
            if (kind == 0x80 || e.data2 == 0) continue;
            PartSummary& s = part.summary;
            if (s.notes == 0) {
                s.channel = channel;
                // Both ends start from the first key; left at its default of 0, lowest could never
                // rise to the real minimum.
                s.lowest = s.highest = e.data1;
                part.firstTick = e.tick;
            }
            s.lowest = std::min(s.lowest, e.data1);
            s.highest = std::max(s.highest, e.data1);
            ++s.notes;
            part.open[e.data1] = e.tick;
        }
        for (auto& [channel, part] : parts) {
            if (part.summary.notes == 0) continue;  // only note-offs
            while (!part.open.empty()) part.Close(part.open.begin()->first, track.endTick);  // held to the end
            // Counts closed spans only, so the notes still held must have been closed first.
            part.summary.polyphony = MostAtOnce(part.spans);
            part.summary.program = ProgramAt(changes, file, t, channel, part.firstTick);
            summary.parts.push_back(part.summary);
        }
        out.tracks.push_back(std::move(summary));
    }
    return out;
}

// The mask keeps the index inside the table: 200 becomes 72, "Piccolo".
std::string_view ProgramName(std::uint8_t program) { return ProgramNames[program & 0x7F]; }

std::string InstrumentName(const PartSummary& part) {
    // Tested before the program, so that a program set on the drum channel does not name a melodic
    // instrument.
    if (part.drums()) return "drum kit";
    return part.program ? std::string(ProgramName(*part.program)) : std::string();
}

std::string KeyName(std::uint8_t key) {
    static constexpr const char* Names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // The division drops the remainder and is done in int, so low keys reach -1 without wrapping:
    // 60 gives C and 5 - 1 = 4, 0 gives C-1.
    return Names[key % 12] + std::to_string(key / 12 - 1);
}

std::string Printable(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = music::Utf8Length(text, i);
        // U+0080 to U+009F are encoded as C2 80 to C2 9F: valid UTF-8, yet control characters.
        // Setting n to 0 sends them down the path for bad bytes.
        if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) n = 0;  // a C1 control
        if (n == 0 || (n == 1 && (b < 0x20 || b == 0x7F))) {
            out += '?';
            // Moves on by a single byte, so that a valid character right after a bad byte is still
            // found. Tabs and line breaks come here too, which keeps the result on one line.
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace exports::midi

// speaker info / speaker list: what a tune holds, in plain words: its
// length, engine and tick length, each voice's notes and range, and the
// size of its score. Given a MIDI file, info lists its tracks and channels
// instead (export/midi/midi_summary.hpp).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "console/progress.hpp"
#include "export/midi/midi_file.hpp"
#include "export/midi/midi_summary.hpp"
#include "export/piano_roll.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_source.hpp"
#include "tunes/tunes.hpp"

namespace cli {

using console::Clock;

namespace {

// Filled by CLI11 during parsing and then read by RunInfo or RunList. `list` takes no names, so
// `tunes` stays empty there.
struct InfoOptions {
    std::vector<std::string> tunes;
    std::string engine;  // empty: the tune's own
    std::optional<int> tick;  // none: the tune's own
    double speed = 1.0;
    bool json = false;
};

struct VoiceFacts {
    unsigned notes = 0;
    std::uint8_t lowest = 0, highest = 0;  // 0: the voice plays nothing
    std::string lowestName, highestName;   // as the tune first spells them (Bb2, not A#2)
};

// What Gather found for one tune, with --engine, --tick and --speed already applied: `engine` and
// `seconds` describe the tune as it would play with those options, not just as it is written.
struct TuneFacts {
    std::string name;
    synth::EngineKind engine;
    // None where neither the tune nor --tick sets one. The printers then show
    // synth::StartTickLength and say that it was not set.
    std::optional<std::uint16_t> tickLength;
    double seconds = 0;
    VoiceFacts voices[music::MaxVoices];
    unsigned notes = 0, chords = 0, events = 0, lengthChanges = 0, tickSettings = 0;
};

// A tune by name, or the text of standard input already read (`text`).
TuneFacts Gather(const std::string& name, const InfoOptions& o, const std::string* text = nullptr) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // so that a repeated note counts as two
    // The recorder has to be attached before the tune is loaded: notes placed earlier would not
    // reach it, and TimeNotes below works from its list.
    music->SetNoteObserver(&placed);
    const tunefile::ReadOptions played = PlayedWith(o.engine, o.tick);
    const tunefile::LoadedTune tune = text ? tunefile::LoadTuneText(tunefile::Source("<stdin>", *text), *music, stderr,
                                                                    true, played)
                                           : tunefile::LoadTune(name, *music, stderr, true, played);
    TuneFacts f;
    f.name = tune.name;
    // The dereference relies on the OneOf check in AddCommonOptions: a name that is not among
    // EngineNames() is refused while parsing and does not get this far.
    f.engine = o.engine.empty() ? tune.engine : *synth::EngineFromName(o.engine);
    f.tickLength = ApplyTick(o.tick, *music, tune.name, tune.tickLength);
    // Timed with the engine and tick settled above, so both must be known first.
    const exports::roll::TimedTune timed =
        exports::roll::TimeNotes(*music, f.engine, f.tickLength, o.speed, placed.notes());
    f.seconds = timed.seconds;
    for (const exports::roll::TimedNote& n : timed.notes) {
        // Timed notes number their voices from 1, the array from 0: voice 1 goes to voices[0]. A
        // voice of 0 or above MaxVoices would index outside the array.
        VoiceFacts& v = f.voices[n.voice - 1];
        // The first note has to be let in by the count: `lowest` starts at 0, and no unsigned
        // pitch is below that. Pitches 40, 45, 40 give lowest 40 and highest 45; the last 40 is
        // not strictly lower, so the spelling of the first one stays.
        if (v.notes == 0 || n.pitch < v.lowest) {
            v.lowest = n.pitch;
            v.lowestName = music::NoteName(n.pitch, n.accidental);
        }
        if (v.notes == 0 || n.pitch > v.highest) {
            v.highest = n.pitch;
            v.highestName = music::NoteName(n.pitch, n.accidental);
        }
        // Counted after both comparisons, which take a count of 0 to mean that this is the voice's
        // first note.
        ++v.notes;
        ++f.notes;
    }
    const music::Score& s = music->score();
    // These counts come from the score's events, not from the timed notes, so `events` and `notes`
    // measure different things and need not agree.
    f.events = s.count;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        // Each test is true or false and adds 1 or 0.
        f.chords += music::IsChord(s.events[i]);
        f.lengthChanges += music::IsScale(s.events[i]);
        f.tickSettings += s.events[i].byte[0] == music::TickEvent;
    }
    return f;
}

// Rounds to `places` digits after the point: 83.456 gives "83.5" with 1 and "83.456" with 3. A
// number too long for the buffer is cut by snprintf, not written past its end.
std::string Decimal(double value, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return buf;
}

std::string Plural(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Counts the voices that play something, not the highest voice number: a tune on voices 1 and 3
// has 2.
unsigned VoiceCount(const TuneFacts& f) {
    unsigned n = 0;
    for (const VoiceFacts& v : f.voices) n += v.notes > 0;
    return n;
}

// The numbers as the user knows them, from 1: notes in voices[0] and voices[2] give "1, 3".
std::string VoicesUsed(const TuneFacts& f) {
    std::string list;
    for (int v = 0; v < music::MaxVoices; ++v)
        if (f.voices[v].notes > 0) list += (list.empty() ? "" : ", ") + std::to_string(v + 1);
    return list.empty() ? "none" : list;
}

void PrintText(const TuneFacts& f) {
    std::printf("%s\n", f.name.c_str());
    std::printf("  length       %s s (%s)\n", Decimal(f.seconds, 1).c_str(), Clock(f.seconds).c_str());
    const synth::EngineInfo& e = synth::Describe(f.engine);
    // Title and name are printed by length (%.*s), so neither has to end in a zero byte.
    std::printf("  engine       %.*s (%.*s)\n", int(e.title.size()), e.title.data(), int(e.name.size()),
                e.name.data());
    if (f.tickLength) std::printf("  tick length  %u\n", unsigned{*f.tickLength});
    else std::printf("  tick length  %u (the engine's own; the tune sets none)\n", unsigned{synth::StartTickLength});
    std::printf("  voices used  %s\n", VoicesUsed(f).c_str());
    for (int v = 0; v < music::MaxVoices; ++v) {
        const VoiceFacts& vf = f.voices[v];
        if (vf.notes == 0) continue;
        std::printf("  voice %d      %s, lowest %s, highest %s\n", v + 1, Plural(vf.notes, "note", "notes").c_str(),
                    vf.lowestName.c_str(), vf.highestName.c_str());
    }
    std::printf("  notes        %u\n", f.notes);
    std::printf("  chords       %u\n", f.chords);
    // The total covers events of whatever kind and the brackets name three kinds, so the three may
    // add up to less than the total.
    std::printf("  events       %u (%s, %s, %s)\n", f.events, Plural(f.chords, "chord", "chords").c_str(),
                Plural(f.lengthChanges, "length change", "length changes").c_str(),
                Plural(f.tickSettings, "tick setting", "tick settings").c_str());
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The bytes are taken as unsigned: with a signed char, the bytes of a UTF-8 letter such as é
    // would be negative, pass the test for control characters below and be escaped. As it is,
    // bytes from 0x80 up go out unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string JsonNote(const std::string& name, std::uint8_t pitch) {
    return "{\"name\": " + JsonString(name) + ", \"pitch\": " + std::to_string(pitch) + "}";
}

// One object, indented to sit inside PrintJson's array. It ends without a newline because
// PrintJson adds the comma or line end that follows.
std::string Json(const TuneFacts& f) {
    const synth::EngineInfo& e = synth::Describe(f.engine);
    std::string out = "  {\n";
    out += "    \"name\": " + JsonString(f.name) + ",\n";
    out += "    \"seconds\": " + Decimal(f.seconds, 3) + ",\n";
    out += "    \"engine\": " + JsonString(std::string(e.name)) + ",\n";
    out += "    \"engineTitle\": " + JsonString(std::string(e.title)) + ",\n";
    // A number is given even where the tune sets none; tickLengthSet on the next line tells a
    // script which case it has.
    out += "    \"tickLength\": " + std::to_string(f.tickLength.value_or(synth::StartTickLength)) + ",\n";
    out += "    \"tickLengthSet\": " + std::string(f.tickLength ? "true" : "false") + ",\n";
    out += "    \"voices\": [";
    // Silent voices are skipped, so the index cannot tell whether a comma is due: if voice 1 is
    // silent, voice 2 is the first item.
    bool first = true;
    for (int v = 0; v < music::MaxVoices; ++v) {
        const VoiceFacts& vf = f.voices[v];
        if (vf.notes == 0) continue;
        out += std::string(first ? "" : ",") + "\n      {\"voice\": " + std::to_string(v + 1) +
               ", \"notes\": " + std::to_string(vf.notes) + ", \"lowest\": " + JsonNote(vf.lowestName, vf.lowest) +
               ", \"highest\": " + JsonNote(vf.highestName, vf.highest) + "}";
        first = false;
    }
    // With no voice written, the bracket closes on the same line and gives an empty array.
    out += first ? "],\n" : "\n    ],\n";
    out += "    \"notes\": " + std::to_string(f.notes) + ",\n";
    out += "    \"chords\": " + std::to_string(f.chords) + ",\n";
    out += "    \"events\": " + std::to_string(f.events) + ",\n";
    out += "    \"lengthChanges\": " + std::to_string(f.lengthChanges) + ",\n";
    out += "    \"tickSettings\": " + std::to_string(f.tickSettings) + "\n";
    return out + "  }";
}

// Joins finished objects into one array, with commas between them and none after the last, which
// JSON does not allow. No items give an empty array.
void PrintJson(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + items[i];
    std::printf("%s\n]\n", out.c_str());
}

struct MidiFacts {
    std::string name;
    exports::midi::FileSummary summary;
};

// A name ending .mid or .midi, or a file that starts as one does; a
// built-in tune's name is the tune, as everywhere.
bool IsMidiFile(const std::string& name) {
    // Standard input is left to RunInfo, which has to read it to tell what it is; fopen here would
    // look for a file called "-".
    if (name == "-") return false;
    for (const tunes::Tune& t : tunes::Tunes())
        if (name == t.name) return false;
    std::string lower = name;
    // tolower is undefined for negative values other than EOF, hence the cast for bytes above 0x7F
    // in a name.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The ending settles it without opening the file, so a missing song.mid is reported by
    // GatherMidi as a file that cannot be read.
    if (lower.ends_with(".mid") || lower.ends_with(".midi")) return true;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    // Not an error here: the name goes on to Gather, and the tune loader deals with it.
    if (f == nullptr) return false;
    char head[12] = {};
    // The view is as long as what fread returned, so a file shorter than 12 bytes is judged by the
    // bytes it has.
    const bool marked = exports::midi::StartsAsMidi(std::string_view(head, std::fread(head, 1, sizeof head, f)));
    std::fclose(f);
    return marked;
}

// All of `f`, or past the MIDI reader's cap, which is enough for it to
// refuse the file (and more than a tune file may hold); none where it
// cannot be read.
std::optional<std::string> ReadAll(std::FILE* f) {
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    // The size is tested before the read, so reading stops once the cap is passed; the result can
    // exceed it by at most one buffer. A file of exactly the cap is read once more, which shows
    // whether it goes on.
    while (bytes.size() <= exports::midi::MaxFileBytes && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    // fread returns 0 at the end of the file and on failure alike; ferror tells them apart, so
    // that a file read in part is not taken for a whole one.
    if (std::ferror(f) != 0) return std::nullopt;
    return bytes;
}

// Shared by files and standard input. The reader is given bytes and no name, so the name is put in
// front of its message here.
MidiFacts SummarizeMidi(const std::string& name, const std::string& bytes) {
    try {
        return {name, exports::midi::Summarize(exports::midi::ReadFile(bytes))};
    } catch (const exports::midi::FormatError& e) {
        throw std::runtime_error(name + ": " + e.what());
    }
}

MidiFacts GatherMidi(const std::string& name) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot read '" + name + "'");
    const std::optional<std::string> bytes = ReadAll(f);
    // Closed before the result is looked at, so the failing path below does not leave the file
    // open.
    std::fclose(f);
    if (!bytes) throw std::runtime_error("cannot read '" + name + "'");
    return SummarizeMidi(name, *bytes);
}

// In an SMPTE file a quarter note stands for half a second, hence the doubling: a ticksPerQuarter
// of 480 reads "960 ticks a second".
std::string Division(const exports::midi::FileSummary& s) {
    return s.smpte ? std::to_string(2 * s.ticksPerQuarter) + " ticks a second"
                   : std::to_string(s.ticksPerQuarter) + " ticks per quarter note";
}

std::string MidiKey(std::uint8_t key) { return exports::midi::KeyName(key) + " (" + std::to_string(key) + ")"; }

// "Flute (program 74)", "drums", "no program set": General MIDI counts
// programs from 1.
std::string Instrument(const exports::midi::PartSummary& p) {
    // Stored from 0, so a stored 73 is shown as program 74.
    const std::string program = p.program ? "program " + std::to_string(*p.program + 1) : "";
    // Drums are tested first: on a drum part the program is shown as a bare number, without an
    // instrument's name.
    if (p.drums()) return p.program ? "drums (" + program + ")" : "drums";
    return p.program ? exports::midi::InstrumentName(p) + " (" + program + ")" : "no program set";
}

void PrintMidiText(const MidiFacts& f) {
    const exports::midi::FileSummary& s = f.summary;
    std::printf("%s\n", exports::midi::Printable(f.name).c_str());
    std::printf("  MIDI file    format %u, %s, %s\n", unsigned{s.format}, Division(s).c_str(),
                Plural(static_cast<unsigned>(s.tracks.size()), "track", "tracks").c_str());
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        const exports::midi::TrackSummary& track = s.tracks[t];
        // Names out of the file, like the file's own name, pass through Printable before they
        // reach the terminal.
        const std::string name = track.name.empty() ? "no name" : "'" + exports::midi::Printable(track.name) + "'";
        std::printf("  track %-6zu %s, %s%s\n", t + 1, name.c_str(), track.lyrics > 0 ? "lyrics" : "no lyrics",
                    track.parts.empty() ? ", no notes" : "");
        for (const exports::midi::PartSummary& p : track.parts)
            std::printf("    channel %-2u %s: %s, %s to %s, at most %u at once\n", p.channel + 1u,
                        Instrument(p).c_str(), Plural(p.notes, "note", "notes").c_str(), MidiKey(p.lowest).c_str(),
                        MidiKey(p.highest).c_str(), p.polyphony);
    }
}

// The number is called "midi" here and "pitch" in JsonNote, so scripts have to read the two kinds
// of note differently.
std::string JsonKey(std::uint8_t key) {
    return "{\"name\": " + JsonString(exports::midi::KeyName(key)) + ", \"midi\": " + std::to_string(key) + "}";
}

std::string MidiJson(const MidiFacts& f) {
    const exports::midi::FileSummary& s = f.summary;
    // One of the two is written and the other is null, depending on s.smpte: 480 gives
    // ticksPerQuarter 480 and ticksPerSecond null, or null and 960.
    const std::string perQuarter = std::to_string(s.ticksPerQuarter), perSecond = std::to_string(2 * s.ticksPerQuarter);
    std::string out = "  {\n";
    out += "    \"name\": " + JsonString(exports::midi::Printable(f.name)) + ",\n";
    out += "    \"format\": " + std::to_string(s.format) + ",\n";
    out += "    \"ticksPerQuarter\": " + (s.smpte ? "null" : perQuarter) + ",\n";
    out += "    \"ticksPerSecond\": " + (s.smpte ? perSecond : "null") + ",\n";
    out += "    \"tracks\": [";
    for (std::size_t t = 0; t < s.tracks.size(); ++t) {
        const exports::midi::TrackSummary& track = s.tracks[t];
        out += std::string(t ? "," : "") + "\n      {\"track\": " + std::to_string(t + 1) + ", \"name\": " +
               (track.name.empty() ? "null" : JsonString(exports::midi::Printable(track.name))) +
               ", \"lyrics\": " + (track.lyrics > 0 ? "true" : "false") + ", \"channels\": [";
        for (std::size_t i = 0; i < track.parts.size(); ++i) {
            const exports::midi::PartSummary& p = track.parts[i];
            const std::string instrument = exports::midi::InstrumentName(p);
            out += std::string(i ? "," : "") + "\n        {\"channel\": " + std::to_string(p.channel + 1) +
                   ", \"drums\": " + (p.drums() ? "true" : "false") +
                   ", \"program\": " + (p.program ? std::to_string(*p.program + 1) : "null") +
                   ", \"instrument\": " + (instrument.empty() ? "null" : JsonString(instrument)) +
                   ", \"notes\": " + std::to_string(p.notes) + ", \"lowest\": " + JsonKey(p.lowest) +
                   ", \"highest\": " + JsonKey(p.highest) + ", \"polyphony\": " + std::to_string(p.polyphony) + "}";
        }
        out += track.parts.empty() ? "]}" : "\n      ]}";
    }
    out += s.tracks.empty() ? "]\n" : "\n    ]\n";
    return out + "  }";
}

// A tune's facts or a MIDI file's, in the order named.
struct InfoItem {
    std::optional<TuneFacts> tune;
    std::optional<MidiFacts> midi;
};

void RunInfo(const InfoOptions& o) {
    // Has to come before the loop: ReadAll uses up standard input, and a second "-" would find
    // nothing left.
    tunefile::RefuseStandardInputTwice(o.tunes);
    // Every tune is read before anything is printed: a bad name stops the
    // command with nothing half said.
    std::vector<InfoItem> items;
    for (const std::string& name : o.tunes) {
        if (name == "-") {  // a MIDI file or a tune file, by what it starts with
            // Read once and kept, because a pipe cannot be rewound after a look at its start; the
            // same bytes then go to whichever reader fits.
            const std::optional<std::string> bytes = ReadAll(stdin);
            if (!bytes) throw std::runtime_error("cannot read the standard input");
            if (exports::midi::StartsAsMidi(*bytes)) {
                items.push_back({std::nullopt, SummarizeMidi("<stdin>", *bytes)});
                continue;
            }
            // ReadAll stops at the MIDI cap, which is the larger one, so the tune file's own limit
            // has to be applied here.
            if (bytes->size() > tunefile::MaxFileBytes)
                throw std::runtime_error("<stdin>: the file is larger than " + std::to_string(tunefile::MaxFileBytes) +
                                         " bytes; it is not read");
            // The pointer is good for the call: `bytes` lives until the end of this turn of the
            // loop, and TuneFacts keeps its own strings.
            items.push_back({Gather(name, o, &*bytes), std::nullopt});
        } else if (IsMidiFile(name)) {
            items.push_back({std::nullopt, GatherMidi(name)});
        } else {
            items.push_back({Gather(name, o), std::nullopt});
        }
    }
    if (o.json) {
        std::vector<std::string> texts;
        // Tunes and MIDI files share one array in the order given, even for a single name. A
        // script can tell them apart by "voices" or "tracks".
        for (const InfoItem& i : items) texts.push_back(i.midi ? MidiJson(*i.midi) : Json(*i.tune));
        PrintJson(texts);
        return;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) std::printf("\n");
        if (items[i].midi) PrintMidiText(*items[i].midi);
        else PrintText(*items[i].tune);
    }
}

void RunList(const InfoOptions& o) {
    std::vector<TuneFacts> facts;
    // As in RunInfo, everything is gathered before the first line is printed, so an error leaves
    // no partial list.
    for (const tunes::Tune& t : tunes::Tunes()) facts.push_back(Gather(std::string(t.name), o));
    if (o.json) {
        std::vector<std::string> items;
        for (const TuneFacts& f : facts) {
            const synth::EngineInfo& e = synth::Describe(f.engine);
            // "voices" is a count here, while in info's JSON it is an array with one object per
            // sounding voice.
            items.push_back("  {\"name\": " + JsonString(f.name) + ", \"seconds\": " + Decimal(f.seconds, 3) +
                            ", \"engine\": " + JsonString(std::string(e.name)) +
                            ", \"voices\": " + std::to_string(VoiceCount(f)) + "}");
        }
        PrintJson(items);
        return;
    }
    for (const TuneFacts& f : facts) {
        const synth::EngineInfo& e = synth::Describe(f.engine);
        // The title is padded to 10 columns and its precision is its own length, so a longer title
        // is printed whole and pushes the last column right.
        std::printf("%-6s %7s s  %-10.*s %s\n", f.name.c_str(), Decimal(f.seconds, 1).c_str(), int(e.title.size()),
                    e.title.data(), Plural(VoiceCount(f), "voice", "voices").c_str());
    }
}

// CLI11 keeps references to the fields of `o` and writes to them while parsing, so `o` must
// outlive this call and stay where it is.
void AddCommonOptions(CLI::App* cmd, InfoOptions& o) {
    cmd->add_option("--speed", o.speed, "Speed of the virtual PC: 2 plays twice as fast (default 1)")
        ->type_name("FACTOR")
        ->check(Number(0.01, 100));
    cmd->add_option("--engine", o.engine, "Engine: " + ListOf(EngineNames()) + " (default: the tune's own)")
        ->type_name("NAME")
        ->check(OneOf(EngineNames(), "an engine"));
    AddTickOption(cmd, o.tick);
    cmd->add_flag("--json", o.json, "Print JSON, for scripts");
}

}  // namespace

void AddInfoCommands(CLI::App& app) {
    // Shared ownership keeps the options alive after this function returns: the callback holds a
    // copy of the pointer for as long as the app holds the callback. A local InfoOptions would be
    // gone before parsing writes to it.
    auto info = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand(
        "info",
        "Describe tunes: length, engine, tick length, each voice's notes and range, the score's size; or a MIDI "
        "file's tracks and channels");
    cmd->add_option("tunes", info->tunes, tunefile::TuneArgumentHelp() + ", or a MIDI file (.mid; - takes one too); one or more")
        ->required();
    AddCommonOptions(cmd, *info);
    // Runs inside app.parse, so what RunInfo throws comes out of that call.
    cmd->callback([info] { RunInfo(*info); });

    // A second object, so that the options of `info` and `list` do not write to the same fields.
    auto list = std::make_shared<InfoOptions>();
    CLI::App* listCmd = app.add_subcommand("list", "List the built-in tunes with their lengths");
    AddCommonOptions(listCmd, *list);
    listCmd->callback([list] { RunList(*list); });
}

}  // namespace cli

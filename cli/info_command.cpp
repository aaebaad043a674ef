// speaker info / speaker list: what a tune holds, in plain words: its
// length, engine and tick length, each voice's notes and range, and the
// size of its score.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/options.hpp"
#include "console/progress.hpp"
#include "export/piano_roll.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_source.hpp"
#include "tunes/tunes.hpp"

namespace cli {

using console::Clock;

namespace {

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

struct TuneFacts {
    std::string name;
    synth::EngineKind engine;
    std::optional<std::uint16_t> tickLength;
    double seconds = 0;
    VoiceFacts voices[music::MaxVoices];
    unsigned notes = 0, chords = 0, events = 0, lengthChanges = 0, tickSettings = 0;
};

TuneFacts Gather(const std::string& name, const InfoOptions& o) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;  // so that a repeated note counts as two
    music->SetNoteObserver(&placed);
    const tunefile::LoadedTune tune = tunefile::LoadTune(name, *music);
    TuneFacts f;
    f.name = tune.name;
    f.engine = o.engine.empty() ? tune.engine : *synth::EngineFromName(o.engine);
    f.tickLength = ApplyTick(o.tick, *music, tune.name, tune.tickLength);
    const exports::roll::TimedTune timed =
        exports::roll::TimeNotes(*music, f.engine, f.tickLength, o.speed, placed.notes());
    f.seconds = timed.seconds;
    for (const exports::roll::TimedNote& n : timed.notes) {
        VoiceFacts& v = f.voices[n.voice - 1];
        if (v.notes == 0 || n.pitch < v.lowest) {
            v.lowest = n.pitch;
            v.lowestName = music::NoteName(n.pitch, n.accidental);
        }
        if (v.notes == 0 || n.pitch > v.highest) {
            v.highest = n.pitch;
            v.highestName = music::NoteName(n.pitch, n.accidental);
        }
        ++v.notes;
        ++f.notes;
    }
    const music::Score& s = music->score();
    f.events = s.count;
    for (std::uint16_t i = 0; i < s.count; ++i) {
        f.chords += music::IsChord(s.events[i]);
        f.lengthChanges += music::IsScale(s.events[i]);
        f.tickSettings += s.events[i].byte[0] == music::TickEvent;
    }
    return f;
}

std::string Decimal(double value, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return buf;
}

std::string Plural(unsigned n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

unsigned VoiceCount(const TuneFacts& f) {
    unsigned n = 0;
    for (const VoiceFacts& v : f.voices) n += v.notes > 0;
    return n;
}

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
    std::printf("  engine       %.*s (%.*s)\n", int(e.title.size()), e.title.data(), int(e.name.size()),
                e.name.data());
    if (f.tickLength) std::printf("  tick length  %u\n", unsigned{*f.tickLength});
    else std::printf("  tick length  100 (the engine's own; the tune sets none)\n");
    std::printf("  voices used  %s\n", VoicesUsed(f).c_str());
    for (int v = 0; v < music::MaxVoices; ++v) {
        const VoiceFacts& vf = f.voices[v];
        if (vf.notes == 0) continue;
        std::printf("  voice %d      %s, lowest %s, highest %s\n", v + 1, Plural(vf.notes, "note", "notes").c_str(),
                    vf.lowestName.c_str(), vf.highestName.c_str());
    }
    std::printf("  notes        %u\n", f.notes);
    std::printf("  chords       %u\n", f.chords);
    std::printf("  events       %u (%s, %s, %s)\n", f.events, Plural(f.chords, "chord", "chords").c_str(),
                Plural(f.lengthChanges, "length change", "length changes").c_str(),
                Plural(f.tickSettings, "tick setting", "tick settings").c_str());
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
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

std::string Json(const TuneFacts& f) {
    const synth::EngineInfo& e = synth::Describe(f.engine);
    std::string out = "  {\n";
    out += "    \"name\": " + JsonString(f.name) + ",\n";
    out += "    \"seconds\": " + Decimal(f.seconds, 3) + ",\n";
    out += "    \"engine\": " + JsonString(std::string(e.name)) + ",\n";
    out += "    \"engineTitle\": " + JsonString(std::string(e.title)) + ",\n";
    out += "    \"tickLength\": " + std::to_string(f.tickLength.value_or(100)) + ",\n";
    out += "    \"tickLengthSet\": " + std::string(f.tickLength ? "true" : "false") + ",\n";
    out += "    \"voices\": [";
    bool first = true;
    for (int v = 0; v < music::MaxVoices; ++v) {
        const VoiceFacts& vf = f.voices[v];
        if (vf.notes == 0) continue;
        out += std::string(first ? "" : ",") + "\n      {\"voice\": " + std::to_string(v + 1) +
               ", \"notes\": " + std::to_string(vf.notes) + ", \"lowest\": " + JsonNote(vf.lowestName, vf.lowest) +
               ", \"highest\": " + JsonNote(vf.highestName, vf.highest) + "}";
        first = false;
    }
    out += first ? "],\n" : "\n    ],\n";
    out += "    \"notes\": " + std::to_string(f.notes) + ",\n";
    out += "    \"chords\": " + std::to_string(f.chords) + ",\n";
    out += "    \"events\": " + std::to_string(f.events) + ",\n";
    out += "    \"lengthChanges\": " + std::to_string(f.lengthChanges) + ",\n";
    out += "    \"tickSettings\": " + std::to_string(f.tickSettings) + "\n";
    return out + "  }";
}

void PrintJson(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ",\n" : "\n") + items[i];
    std::printf("%s\n]\n", out.c_str());
}

void RunInfo(const InfoOptions& o) {
    tunefile::RefuseStandardInputTwice(o.tunes);
    // Every tune is read before anything is printed: a bad name stops the
    // command with nothing half said.
    std::vector<TuneFacts> facts;
    for (const std::string& name : o.tunes) facts.push_back(Gather(name, o));
    if (o.json) {
        std::vector<std::string> items;
        for (const TuneFacts& f : facts) items.push_back(Json(f));
        PrintJson(items);
        return;
    }
    for (std::size_t i = 0; i < facts.size(); ++i) {
        if (i > 0) std::printf("\n");
        PrintText(facts[i]);
    }
}

void RunList(const InfoOptions& o) {
    std::vector<TuneFacts> facts;
    for (const tunes::Tune& t : tunes::Tunes()) facts.push_back(Gather(std::string(t.name), o));
    if (o.json) {
        std::vector<std::string> items;
        for (const TuneFacts& f : facts) {
            const synth::EngineInfo& e = synth::Describe(f.engine);
            items.push_back("  {\"name\": " + JsonString(f.name) + ", \"seconds\": " + Decimal(f.seconds, 3) +
                            ", \"engine\": " + JsonString(std::string(e.name)) +
                            ", \"voices\": " + std::to_string(VoiceCount(f)) + "}");
        }
        PrintJson(items);
        return;
    }
    for (const TuneFacts& f : facts) {
        const synth::EngineInfo& e = synth::Describe(f.engine);
        std::printf("%-6s %7s s  %-10.*s %s\n", f.name.c_str(), Decimal(f.seconds, 1).c_str(), int(e.title.size()),
                    e.title.data(), Plural(VoiceCount(f), "voice", "voices").c_str());
    }
}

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
    auto info = std::make_shared<InfoOptions>();
    CLI::App* cmd = app.add_subcommand(
        "info", "Describe tunes: length, engine, tick length, each voice's notes and range, the score's size");
    cmd->add_option("tunes", info->tunes, tunefile::TuneArgumentHelp() + "; one or more")->required();
    AddCommonOptions(cmd, *info);
    cmd->callback([info] { RunInfo(*info); });

    auto list = std::make_shared<InfoOptions>();
    CLI::App* listCmd = app.add_subcommand("list", "List the built-in tunes with their lengths");
    AddCommonOptions(listCmd, *list);
    listCmd->callback([list] { RunList(*list); });
}

}  // namespace cli

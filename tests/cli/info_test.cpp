// speaker info, list, score --notes and the picture exports, run as the
// user runs them; info of a MIDI file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace {

namespace fs = std::filesystem;
using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
using cli_test::Write;

// `command` is shell text, a pipe or another program; run in `dir`, its
// stdout and stderr caught apart.
Outcome Shell(const std::string& command, const fs::path& dir) {
    // The captures are dot files in dir itself and are overwritten by each call, so a test that
    // expects dir to be empty cannot use this helper.
    const fs::path out = dir / ".shell.out", err = dir / ".shell.err";
    // The braces make the redirections cover the whole command, each part of a pipe included, and
    // the shell needs the semicolon before the closing brace.
    const std::string line =
        "cd '" + dir.string() + "' && { " + command + "; } >'" + out.string() + "' 2>'" + err.string() + "'";
    const int raw = std::system(line.c_str());
    // system() gives a wait status, not an exit code. A shell ended by a signal has no exit code
    // and is reported as -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(out), Slurp(err)};
}

// Blank lines are kept, but the newline at the end of the text does not add an empty last line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "  chords       486" -> "486": the value of an info line.
std::string Field(const std::string& out, const std::string& label) {
    // The space after the label keeps it from matching a longer word, and the two spaces before it
    // keep "length" from matching the "tick length" line.
    for (const std::string& line : Lines(out))
        if (line.rfind("  " + label + " ", 0) == 0) {
            // For "chords" the search starts at 2 + 6 = 8, just after the label, and skips the
            // padding up to the value.
            const std::size_t at = line.find_first_not_of(' ', label.size() + 2);
            return line.substr(at);
        }
    // Returned in place of a value so that a failed comparison names the missing label.
    return "<no " + label + ">";
}

// What info must print for one tune, kept as text so that rounding and layout are checked as well.
struct Expected {
    const char* tune;
    const char* length;
    const char* engine;
    const char* tick;
    const char* voices;
};
// Both forms of a length must agree: 84.7 s is one minute and 24.7 s, so 1:24.7.
constexpr Expected Tunes[] = {
    {"trio", "84.7 s (1:24.7)", "WaveSynth (wave)", "324", "1, 2, 3"},
    {"solo", "110.7 s (1:50.7)", "PulseSynth (pulse)", "120", "1"},
    {"duet", "74.7 s (1:14.7)", "PulseSynth (pulse)", "280", "1, 2"},
};

class InfoOf : public testing::TestWithParam<Expected> {};

// What info says is what the score holds: its lengths, and the counts that
// `score --stats` prints and the notes `score --notes` lists.
TEST_P(InfoOf, MatchesTheScore) {
    const Expected& e = GetParam();
    const fs::path dir = Scratch();
    const Outcome info = Speaker(std::string("info ") + e.tune, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.err, "");
    EXPECT_EQ(Lines(info.out)[0], e.tune);
    EXPECT_EQ(Field(info.out, "length"), e.length);
    EXPECT_EQ(Field(info.out, "engine"), e.engine);
    EXPECT_EQ(Field(info.out, "tick length"), e.tick);
    EXPECT_EQ(Field(info.out, "voices used"), e.voices);

    const Outcome stats = Speaker(std::string("score --stats ") + e.tune, dir);
    ASSERT_EQ(stats.status, 0);
    std::map<std::string, std::string> counted;
    for (const std::string& line : Lines(stats.out)) {
        // Split at the last space, since a label such as "scale events" has a space of its own.
        const std::size_t space = line.rfind(' ');
        counted[line.substr(0, space)] = line.substr(space + 1);
    }
    EXPECT_EQ(Field(info.out, "chords"), counted["chords"]);
    // The two extra characters take in the " (" after the number, so that a count of 48 could not
    // pass for 486.
    EXPECT_EQ(Field(info.out, "events").substr(0, counted["events"].size() + 2), counted["events"] + " (");
    EXPECT_NE(Field(info.out, "events").find(counted["scale events"] + " length change"), std::string::npos);

    // Each voice's notes: the names --notes shows without parentheses.
    const Outcome notes = Speaker(std::string("score --notes ") + e.tune, dir);
    ASSERT_EQ(notes.status, 0);
    unsigned perVoice[3] = {0, 0, 0}, total = 0;
    for (const std::string& line : Lines(notes.out)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        // A note row has 3 bytes, 3 numbers and 3 voices, 9 words in all, with the voices at
        // indexes 6 to 8. The heading splits into 13 words, the tick length row into 6 and the end
        // row into 4, so they drop out.
        if (words.size() != 9) continue;  // bytes, time, length, ticks and three voices
        for (int v = 0; v < 3; ++v) {
            const std::string& name = words[6 + v];
            if (name != "-" && name[0] != '(') ++perVoice[v], ++total;
        }
    }
    EXPECT_EQ(Field(info.out, "notes"), std::to_string(total));
    for (int v = 0; v < 3; ++v) {
        // A voice without notes is not looked up, as voices 2 and 3 of solo.
        if (perVoice[v] == 0) continue;
        const std::string notes = std::to_string(perVoice[v]) + " notes";
        // Only the start is compared, because the voice's line may go on after its count.
        EXPECT_EQ(Field(info.out, "voice " + std::to_string(v + 1)).substr(0, notes.size()), notes);
    }
}

INSTANTIATE_TEST_SUITE_P(Tunes, InfoOf, testing::ValuesIn(Tunes),
                         [](const testing::TestParamInfo<Expected>& info) { return std::string(info.param.tune); });

// The JSON parses (with Python's reader) and says the same lengths.
TEST(Info, JsonParsesWithTheLengths) {
    const fs::path dir = Scratch();
    const Outcome r = Speaker("info trio solo duet --json", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Write returns the path, which is handed to Python as an argument; this spares quoting the
    // JSON for the shell.
    const std::string json = Write(dir / "info.json", r.out);
    // Prints one name:seconds:voices:lowest group for each tune, the lowest note being that of its
    // first voice. JSON that does not parse, or lacks one of these keys, raises an exception and
    // so gives a status other than 0.
    const Outcome check = Shell(
        "python3 -c 'import json, sys; t = json.load(open(sys.argv[1])); "
        "print(\" \".join(\"%s:%.1f:%d:%s\" % (x[\"name\"], x[\"seconds\"], len(x[\"voices\"]), "
        "x[\"voices\"][0][\"lowest\"][\"name\"]) for x in t))' '" + json + "'",
        dir);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "trio:84.7:3:G2 solo:110.7:1:D2 duet:74.7:2:D3\n");
}

TEST(Info, SpeedScalesTheLength) {
    const Outcome r = Speaker("info trio --speed 2", Scratch());
    ASSERT_EQ(r.status, 0);
    // The length is divided before it is rounded: half of the printed 84.7 would be 42.35, while
    // the tune's exact length gives 42.3.
    EXPECT_EQ(Field(r.out, "length"), "42.3 s (0:42.3)");
}

TEST(Info, AnUnknownTuneSaysSoAndPrintsNothing) {
    // The good name comes first, so an empty standard output shows that no tune is printed until
    // all the names are known.
    const Outcome r = Speaker("info trio nosuch", Scratch());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("speaker: ", 0), 0u) << r.err;
}

// The same checks, and words, as render's: nan is not a speed.
TEST(Info, BadValuesAreOneLine) {
    // std::pair deduces const char* from the literals, whatever their lengths, so both entries
    // have the one type that the braced list needs.
    for (const auto& [args, message] : {std::pair{"info trio --speed nan", "speaker: --speed: 'nan' is not a number\n"},
                                        std::pair{"info trio --engine square",
                                                  "speaker: --engine: 'square' is not an engine: give wave or pulse\n"}}) {
        const Outcome r = Speaker(args, Scratch());
        EXPECT_EQ(r.status, 1) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_EQ(r.err, message) << args;
    }
}

// A MIDI file of four tracks: a tempo track; a flute melody with lyrics; a
// piano's triad and a note, on a channel with no program; drums, two at once.
std::string MidiFixture() {
    using exports::midi::TrackWriter;
    std::vector<TrackWriter> t(4);
    t[0].Meta(0, exports::midi::MetaTrackName, "Tempo");
    t[0].Tempo(0, 500000);
    t[0].End(0);
    t[1].Meta(0, exports::midi::MetaTrackName, "Melody");
    t[1].Channel(0, 0xC0, 73);
    t[1].Meta(0, exports::midi::MetaLyric, "la");
    for (std::uint8_t i = 0; i < 3; ++i) {
        t[1].Channel(96u * i, 0x90, static_cast<std::uint8_t>(72 + 2 * i), 80);
        t[1].Channel(96u * i + 96, 0x80, static_cast<std::uint8_t>(72 + 2 * i), 0);
    }
    t[1].End(288);
    t[2].Meta(0, exports::midi::MetaTrackName, "Piano");
    for (int key : {60, 64, 67}) t[2].Channel(0, 0x91, static_cast<std::uint8_t>(key), 80);
    for (int key : {60, 64, 67}) t[2].Channel(192, 0x81, static_cast<std::uint8_t>(key), 0);
    t[2].Channel(192, 0x91, 48, 80);
    t[2].Channel(288, 0x81, 48, 0);
    t[2].End(288);
    t[3].Channel(0, 0x99, 36, 100);
    t[3].Channel(0, 0x99, 42, 100);
    t[3].Channel(48, 0x89, 36, 0);
    t[3].Channel(48, 0x89, 42, 0);
    t[3].Channel(96, 0x99, 38, 100);
    t[3].Channel(144, 0x89, 38, 0);
    t[3].End(144);
    const std::vector<std::uint8_t> bytes = exports::midi::WriteFile(96, t);
    return {bytes.begin(), bytes.end()};
}

TEST(InfoMidi, ListsTracksAndChannels) {
    const fs::path dir = Scratch();
    Write(dir / "song.mid", MidiFixture());
    const Outcome r = Speaker("info song.mid", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "song.mid\n"
              "  MIDI file    format 1, 96 ticks per quarter note, 4 tracks\n"
              "  track 1      'Tempo', no lyrics, no notes\n"
              "  track 2      'Melody', lyrics\n"
              "    channel 1  Flute (program 74): 3 notes, C5 (72) to E5 (76), at most 1 at once\n"
              "  track 3      'Piano', no lyrics\n"
              "    channel 2  no program set: 4 notes, C3 (48) to G4 (67), at most 3 at once\n"
              "  track 4      no name, no lyrics\n"
              "    channel 10 drums: 3 notes, C2 (36) to F#2 (42), at most 2 at once\n");

    // Known by its first bytes whatever its name, beside a tune whose info
    // stays as it was.
    Write(dir / "song.bin", MidiFixture());
    const Outcome tune = Speaker("info trio", dir);
    const Outcome both = Speaker("info trio song.bin", dir);
    ASSERT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(both.out, tune.out + "\nsong.bin" + r.out.substr(r.out.find('\n')));
    // A built-in name is the tune, even beside a MIDI file of that name.
    Write(dir / "trio", MidiFixture());
    EXPECT_EQ(Speaker("info trio", dir).out, tune.out);
}

// Standard input holds a MIDI file or a tune file, known by its first
// bytes: a MIDI file there was once read as a tune ("this is a MIDI file").
TEST(InfoMidi, StandardInputTakesAMidiFileOrATune) {
    const fs::path dir = Scratch();
    Write(dir / "song.mid", MidiFixture());
    const Outcome named = Speaker("info song.mid", dir);
    const Outcome piped = Speaker("info - < song.mid", dir);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out, "<stdin>" + named.out.substr(named.out.find('\n')));
    EXPECT_NE(Speaker("info --json - < song.mid", dir).out.find("\"name\": \"<stdin>\""), std::string::npos);
    Write(dir / "tune.tune", "1: CDEC\n");
    const Outcome tune = Speaker("info - < tune.tune", dir);
    EXPECT_EQ(tune.status, 0) << tune.err;
    EXPECT_EQ(tune.out.substr(0, 8), "<stdin>\n");
    const Outcome bad = Speaker("info - < cut.mid", dir, "head -c 40 song.mid > cut.mid &&");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "speaker: <stdin>: cut short: a chunk at byte 14 says 20 bytes, 18 follow\n");
}

// A RIFF MIDI file (RMID): the Standard MIDI File in its 'data' chunk,
// here after an odd-length chunk, padded. info called it "a MIDI file, not
// a tune" and import "not a MIDI file": both read it as they read the file
// it wraps, by name and from standard input.
TEST(InfoMidi, ARiffMidiFileReadsAsTheFileItWraps) {
    const fs::path dir = Scratch();
    const std::string smf = MidiFixture();
    const auto le32 = [](std::size_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    const std::string body = "RMID" + ("INFO" + le32(3) + "abc" + '\0') + "data" + le32(smf.size()) + smf +
                             (smf.size() % 2 ? "\0" : "");
    Write(dir / "song.mid", smf);
    Write(dir / "song.rmi", "RIFF" + le32(body.size()) + body);
    const Outcome plain = Speaker("info song.mid", dir);
    for (const char* given : {"song.rmi", "- < song.rmi"}) {
        const Outcome r = Speaker(std::string("info ") + given, dir);
        ASSERT_EQ(r.status, 0) << given << ": " << r.err;
        EXPECT_EQ(r.err, "") << given;
        EXPECT_EQ(r.out.substr(r.out.find('\n')), plain.out.substr(plain.out.find('\n'))) << given;
    }
    const Outcome imported = Speaker("import song.rmi", dir), wrapped = Speaker("import song.mid", dir);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out.substr(imported.out.find('\n')), wrapped.out.substr(wrapped.out.find('\n')));
    Write(dir / "empty.rmi", "RIFF" + le32(4) + "RMID");
    const Outcome empty = Speaker("info empty.rmi", dir);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.err, "speaker: empty.rmi: a RIFF MIDI file (RMID) without the 'data' chunk that holds its music\n");
}

TEST(InfoMidi, JsonParsesWithEachChannel) {
    const fs::path dir = Scratch();
    Write(dir / "song.mid", MidiFixture());
    const Outcome r = Speaker("info --json song.mid solo", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = Write(dir / "info.json", r.out);
    const Outcome check = Shell(
        "python3 -c 'import json, sys; f, t = json.load(open(sys.argv[1])); "
        "print(f[\"name\"], f[\"format\"], f[\"ticksPerQuarter\"], f[\"ticksPerSecond\"], t[\"name\"]); "
        "[print(x[\"track\"], x[\"name\"], x[\"lyrics\"], c[\"channel\"], c[\"drums\"], c[\"program\"], "
        "c[\"instrument\"], c[\"notes\"], c[\"lowest\"][\"name\"], c[\"lowest\"][\"midi\"], c[\"highest\"][\"name\"], "
        "c[\"highest\"][\"midi\"], c[\"polyphony\"]) for x in f[\"tracks\"] for c in x[\"channels\"] or [{}] if c]; "
        "print(len(f[\"tracks\"]))' '" + json + "'",
        dir);
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out,
              "song.mid 1 96 None solo\n"
              "2 Melody True 1 False 74 Flute 3 C5 72 E5 76 1\n"
              "3 Piano False 2 False None None 4 C3 48 G4 67 3\n"
              "4 None False 10 True None drum kit 3 C2 36 F#2 42 2\n"
              "4\n");
}

TEST(InfoMidi, ABadFileIsOneLineAndNothingPrinted) {
    const fs::path dir = Scratch();
    const std::string bytes = MidiFixture();
    Write(dir / "cut.mid", bytes.substr(0, 40));
    const struct {
        const char* args;
        const char* err;
    } cases[] = {
        {"info trio cut.mid", "speaker: cut.mid: cut short: a chunk at byte 14 says 20 bytes, 18 follow\n"},
        {"info nosuch.mid", "speaker: cannot read 'nosuch.mid'\n"},
    };
    for (const auto& c : cases) {
        const Outcome r = Speaker(c.args, dir);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
}

TEST(List, TheBuiltInTunesWithTheirLengths) {
    const fs::path dir = Scratch();
    const Outcome r = Speaker("list", dir);
    ASSERT_EQ(r.status, 0);
    // The whole table is compared, so the order of the tunes and the padding of the columns are
    // fixed too.
    EXPECT_EQ(r.out,
              "trio      84.7 s  WaveSynth  3 voices\n"
              "solo     110.7 s  PulseSynth 1 voice\n"
              "duet      74.7 s  PulseSynth 2 voices\n");
    const Outcome json = Speaker("list --json", dir);
    ASSERT_EQ(json.status, 0);
    // JSON gives the seconds to three decimals, 110.667 where the table has 110.7, and the engine
    // by the short name that --engine takes.
    EXPECT_NE(json.out.find("{\"name\": \"solo\", \"seconds\": 110.667, \"engine\": \"pulse\", \"voices\": 1}"),
              std::string::npos)
        << json.out;
}

TEST(ScoreNotes, RowsBesideTheBytes) {
    const fs::path dir = Scratch();
    const Outcome r = Speaker("score --notes duet", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Stops here if rows are missing, before the indexing below could run past the end.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "# bytes    time s  length s  ticks  voice 1  voice 2  voice 3");
    // The tick length follows FE with its low byte first: 18 01 is hex 0118, or 256 + 24 = 280.
    EXPECT_EQ(lines[1], "FE 18 01   tick length 280");
    EXPECT_EQ(lines.back(), "FF 00 00   end");
    // The hex rows are today's `speaker score`, one for one.
    const Outcome plain = Speaker("score duet", dir);
    const std::vector<std::string> hex = Lines(plain.out);
    // The heading is the one row that plain score does not print, hence the offset of one in the
    // loop.
    ASSERT_EQ(hex.size(), lines.size() - 1);
    // Three bytes in hex with two spaces between them take 8 characters.
    for (std::size_t i = 0; i < hex.size(); ++i) EXPECT_EQ(lines[i + 1].substr(0, 8), hex[i]) << i;
}

// Notes are named as the tune spells them: a flat as a flat, a sharp as a
// sharp, though they are one pitch; the built-ins too (trio writes Bb, solo
// A# and Bb).
TEST(Spelling, InfoAndScoreNotesNameNotesAsWritten) {
    const fs::path dir = Scratch();
    // Bb2 Db3 A#2 in voice 1, C#3 F#3 in voice 2: each voice's lowest and
    // highest, and a pitch written both ways.
    const std::string tune = Write(dir / "spelled.tune", "tick 300\n1: ddBbDbA#\n2: dC#F#\n");
    const Outcome info = Speaker("info '" + tune + "'", dir);
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(Field(info.out, "voice 1"), "3 notes, lowest Bb2, highest Db3");
    EXPECT_EQ(Field(info.out, "voice 2"), "2 notes, lowest C#3, highest F#3");
    const Outcome json = Speaker("info --json '" + tune + "'", dir);
    EXPECT_NE(json.out.find("\"lowest\": {\"name\": \"Bb2\", \"pitch\": 35}"), std::string::npos) << json.out;

    const Outcome notes = Speaker("score --notes '" + tune + "'", dir);
    ASSERT_EQ(notes.status, 0) << notes.err;
    std::vector<std::string> voices;
    for (const std::string& line : Lines(notes.out))
        if (line.size() > 37 && line[2] == ' ' && line[0] != '#') voices.push_back(line.substr(37));
    EXPECT_EQ(voices, (std::vector<std::string>{"Bb2      C#3      -", "Db3      F#3      -", "A#2      -        -"}))
        << notes.out;

    const auto names = [&](const char* name) {
        const Outcome r = Speaker(std::string("score --notes ") + name, dir);
        return std::pair{r.out.find("A#") != std::string::npos, r.out.find("Bb") != std::string::npos};
    };
    EXPECT_EQ(names("trio"), std::pair(false, true));
    EXPECT_EQ(names("solo"), std::pair(true, true));
    EXPECT_EQ(names("duet"), std::pair(false, false));
}

// The progress line names the notes sounding as written too. Each section
// lies within one chord, and is played (in real time, on SDL's dummy
// device) so that the line is drawn at least once.
TEST(Spelling, TheProgressLineNamesNotesAsWritten) {
    struct Case {
        const char* args;
        const char* notes;
    };
    const Case cases[] = {
        {"trio --start-time 1.1 --end-time 1.3", "  C3 Bb2 E2\r"},
        {"solo --start-time 32.02 --end-time 32.14", "  A#3 - -\r"},
        {"solo --start-time 61.35 --end-time 61.45", "  Bb4 - -\r"},
    };
    for (const Case& c : cases) {
        const Outcome r =
            Speaker(std::string("play ") + c.args + " --progress", Scratch(), "SDL_AUDIODRIVER=dummy");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.notes), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(ExportPicture, WritesEachEncodingAndRefusesToOverwrite) {
    const fs::path dir = Scratch();
    for (const char* extension : {".png", ".svg", ".pdf"}) {
        const std::string path = (dir / (std::string("duet") + extension)).string();
        const Outcome r = Speaker("export duet -o '" + path + "'", dir);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.rfind("speaker: wrote " + path + " (a 1600 \u00d7 ", 0), 0u) << r.err;
        EXPECT_GT(fs::file_size(path), 1000u);
        const Outcome again = Speaker("export duet -o '" + path + "'", dir);
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.err, "speaker: '" + path + "' already exists (use --force to overwrite)\n");
    }
}

// The command keeps the notes as written: a repeated note is two shapes.
TEST(ExportPicture, ARepeatedNoteIsTwoShapes) {
    const fs::path dir = Scratch();
    // Three notes G in a row, the last after a change of length, so three shapes are expected.
    const std::string tune = Write(dir / "repeat.tune", "tick 300\n1: GG*2G\n"), svg = (dir / "repeat.svg").string();
    ASSERT_EQ(Speaker("export '" + tune + "' -o '" + svg + "'", dir).status, 0);
    // Note shapes are recognised by their fill opacity of 0.8 in the path's style. If the exporter
    // draws notes with another opacity, this filter has to change with it.
    const Outcome count = Shell(
        "python3 -c 'import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
        "print(sum(1 for p in d.getElementsByTagName(\"path\") "
        "if \"fill-opacity:0.8;\" in p.getAttribute(\"style\")))' '" +
        svg + "'",
        dir);
    EXPECT_EQ(count.out, "3\n") << count.err;
}

// Straight into a pipe or device, and a failed write said in one line.
TEST(ExportPicture, IntoAPipeAndAFullDevice) {
    const fs::path dir = Scratch();
    // /dev/stdout has no extension, so --format is needed, and although it exists the export must
    // not refuse it. od prints the first PNG byte, hex 89, as octal 211.
    const Outcome piped =
        Shell("'" + cli_test::Binary + "' export duet -o /dev/stdout --format png -q | head -c 4 | od -An -c", dir);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, " 211   P   N   G\n");
    // On Linux every write to /dev/full fails as if the disk were full.
    const Outcome full = Speaker("export duet -o /dev/full --format pdf", dir);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "speaker: cannot write '/dev/full': No space left on device\n");
}

TEST(ExportPicture, ABadSectionIsOneLineAndNoFile) {
    const fs::path dir = Scratch();
    const std::string path = (dir / "late.png").string();
    const Outcome r = Speaker("export trio -o '" + path + "' --from 90", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "speaker: --start-time 90.0 s is past the end of the tune (84.7 s)\n");
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace

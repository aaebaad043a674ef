// speaker import of ABC against an independent reader: abc2midi turns the
// same tunes into MIDI, read back here with the project's MIDI reader, and
// voice 1's notes (the highest of each chord of the first ABC voice) must
// start where abc2midi starts them, on the same pitches. Skipped where
// abc2midi is not installed (scripts/install-deps test installs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "tests/cli/score_notes.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Speaker;
using cli_test::Write;

using cli_test::Onset;

std::string NameOfKey(int key) {
    static const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[(key - 36) % 12]) + std::to_string((key - 36) / 12);
}

bool HaveAbc2midi() { return std::system("command -v abc2midi >/dev/null 2>&1") == 0; }

// The first track with notes, its first channel: each start's highest key, in seconds through
// the file's tempo changes, from the first note.
std::vector<Onset> MidiVoice1(const std::string& bytes) {
    const exports::midi::File file = exports::midi::ReadFile(bytes);
    std::map<std::uint32_t, std::uint32_t> tempos;  // tick to microseconds a quarter note
    for (const auto& t : file.tracks)
        for (const auto& e : t.events)
            if (e.status == 0xFF && e.metaType == 0x51 && e.text.size() == 3)
                tempos[e.tick] = (static_cast<std::uint32_t>(static_cast<unsigned char>(e.text[0])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(e.text[1])) << 8) |
                                 static_cast<unsigned char>(e.text[2]);
    auto seconds = [&](std::uint32_t tick) {
        double s = 0;
        std::uint32_t last = 0, now = 500000;
        for (const auto& [at, tempo] : tempos) {
            if (at >= tick) break;
            s += static_cast<double>(at - last) * now / 1e6 / file.ticksPerQuarter;
            last = at;
            now = tempo;
        }
        return s + static_cast<double>(tick - last) * now / 1e6 / file.ticksPerQuarter;
    };
    for (const auto& t : file.tracks) {
        // The melody's channel: that of the first note (chord symbols sound on another).
        std::map<std::uint32_t, int> highest;
        int channel = -1;
        for (const auto& e : t.events)
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) {
                if (channel < 0) channel = e.status & 0x0F;
                if ((e.status & 0x0F) != channel) continue;
                // abc2midi sounds a chord's notes a few ticks apart: one start.
                std::uint32_t at = e.tick;
                if (!highest.empty() && e.tick - highest.rbegin()->first < file.ticksPerQuarter / 16) at = highest.rbegin()->first;
                highest[at] = std::max(highest[at], static_cast<int>(e.data1));
            }
        if (highest.empty()) continue;
        std::vector<Onset> out;
        const double first = seconds(highest.begin()->first);
        for (const auto& [tick, key] : highest) out.push_back({seconds(tick) - first, NameOfKey(key)});
        return out;
    }
    return {};
}

// Every note abc2midi starts, ours starts too, within a hundredth of its
// time (and the engine's tick); ours may hold more starts, where the writer
// cuts a long note into pieces of its pitch.
void ExpectSameVoice1(const std::filesystem::path& dir, const std::filesystem::path& abc, int tune) {
    SCOPED_TRACE(abc.string() + " tune " + std::to_string(tune));
    const std::string mid = (dir / "ref.mid").string();
    const std::string command = "abc2midi '" + abc.string() + "' " + std::to_string(tune) + " -o '" + mid + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<Onset> theirs = MidiVoice1(cli_test::Slurp(mid));
    const Outcome r = Speaker("import '" + abc.string() + "' --tune " + std::to_string(tune) + " -q -o t.tune --force", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome notes = Speaker("score --notes t.tune", dir);
    ASSERT_EQ(notes.status, 0) << notes.err;
    const std::vector<Onset> ours = cli_test::Voice1Onsets(notes.out);
    ASSERT_FALSE(theirs.empty());
    ASSERT_GE(ours.size(), theirs.size());
    std::size_t missed = 0;
    for (const Onset& o : theirs) {
        const auto near = [&](const Onset& n) { return std::abs(n.seconds - o.seconds) <= 0.005 * o.seconds + 0.02; };
        const bool found = std::any_of(ours.begin(), ours.end(), [&](const Onset& n) { return near(n) && n.name == o.name; });
        if (!found && ++missed <= 3) {
            std::string there;
            for (const Onset& n : ours)
                if (near(n)) there += " " + n.name + " at " + std::to_string(n.seconds) + " s";
            ADD_FAILURE() << "abc2midi starts " << o.name << " at " << o.seconds << " s; ours:" << (there.empty() ? " nothing" : there);
        }
    }
    EXPECT_EQ(missed, 0u) << "of " << theirs.size();
}

TEST(AbcReference, OurFixturesStartTheirNotesWhereAbc2midiDoes) {
    if (!HaveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed";
    const auto dir = Scratch();
    const std::string tunes =
        "X:1\nT:Keys, accidentals and lengths\nM:6/8\nL:1/8\nQ:3/8=80\nK:D\n"
        "|:FGA ^G2A|=F>E D2 _B,|(3ABc d3|[1 A,3 z3:|[2 d6|]\n\n"
        "X:2\nT:Chords and broken rhythm\nM:C|\nL:1/4\nQ:1/2=70\nK:Bbm\n"
        "[B,DF]2 [CEG]>[DFA] | B/c/d e<f | G- G [K:Emix] G D | \"Am\"!fermata!A3 z |]\n\n"
        "X:3\nT:Dorian with repeats\nM:3/4\nL:1/8\nK:Ador\n"
        "|: e2 dc BA | G2 B2 d2 :: c>B AG FE | A6 :|\n\n"
        "X:4\nT:Keys as folk and pipe tunes give them\nM:2/4\nL:1/8\nK:D exp ^f\n"
        "FCFC | [K:clef=bass] FC [K:treble] FC | [K:HP] FCGc | [K:G] F2 G2 |]\n\n"
        "X:5\nT:Voices moved and a staff of rests\nM:2/4\nL:1/8\nK:C\nV:1\nz4 | z4 |]\n"
        "V:2 clef=bass transpose=-3\nCDEF | G2 c2 : B2 A2 |]\n\n"
        "X:6\nT:Parts in the order the header gives\nM:2/4\nL:1/8\nP:A(BA)2\nK:G\n"
        "P:A\n|: GABc | d4 :|\nP:B\nefge | d2 B2 |]\n\n"
        "X:7\nT:A first ending of two passes\nM:3/4\nL:1/4\nK:Em\n|: E F G |[1,2 A B c :|[3 e3 |]\n\n"
        "X:8\nT:A tenor's clef an octave down\nM:2/4\nL:1/8\nK:D treble-8\nd2 AF | D2 A,F, |]\n";
    Write(dir / "tunes.abc", tunes);
    for (int tune = 1; tune <= 8; ++tune) ExpectSameVoice1(dir, dir / "tunes.abc", tune);
}

// The tunes that come with abc2midi, where speaker takes them whole. Left
// out: grace notes and rolls, which abc2midi plays in the time of the note
// after them; hornpipes, whose > it plays 2:1 where the notation says 3:1;
// its own %%MIDI directives.
TEST(AbcReference, TheExamplesThatComeWithAbc2midiStartTheirNotesWhereItDoes) {
    if (!HaveAbc2midi()) GTEST_SKIP() << "abc2midi is not installed";
    std::vector<std::filesystem::path> files;
    for (const char* folder : {"/usr/share/doc/abcmidi/examples", "/usr/share/doc/abcmidi"}) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().extension() == ".abc") files.push_back(entry.path());
    }
    if (files.empty()) GTEST_SKIP() << "abcmidi's examples are not installed";
    std::sort(files.begin(), files.end());
    int compared = 0;
    const auto dir = Scratch();
    for (const auto& file : files) {
        const std::string text = cli_test::Slurp(file);
        std::istringstream in(text);
        std::vector<std::pair<int, std::string>> tunes;
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("X:")) tunes.push_back({std::atoi(line.c_str() + 2), ""});
            else if (!tunes.empty()) tunes.back().second += line + "\n";
        }
        for (const auto& [number, body] : tunes) {
            if (body.find('{') != std::string::npos || body.find('~') != std::string::npos ||
                body.find("%%MIDI") != std::string::npos ||
                body.find("R:hornpipe") != std::string::npos)
                continue;
            if (Speaker("import '" + file.string() + "' --tune " + std::to_string(number) + " -q -o /dev/null --force", dir).status != 0)
                continue;
            ExpectSameVoice1(dir, file, number);
            ++compared;
        }
    }
    RecordProperty("compared", compared);
    EXPECT_GT(compared, 0);
}

}  // namespace

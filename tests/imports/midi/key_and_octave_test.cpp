// How `speaker import` spells a MIDI file's black keys where the file sets
// no key signature (from the key its notes suggest), and how --octave
// moves a voice by whole octaves in place of the automatic move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imports/midi/midi_parts_fixture.hpp"

namespace {

using namespace midi_parts_test;

// One note after another, a beat each but the last two.
std::vector<N> Line(const std::vector<int>& keys) {
    std::vector<N> out;
    double at = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const double length = i + 1 == keys.size() ? 2 : 1;
        out.push_back({keys[i], at, length});
        at += length;
    }
    return out;
}

// The header lines that start with `prefix`, and the tune's rows.
std::string Said(const std::string& tune, const std::string& prefix) {
    std::string out;
    for (std::size_t at = 0, nl; at < tune.size(); at = nl + 1) {
        nl = std::min(tune.find('\n', at), tune.size());
        const std::string line = tune.substr(at, nl - at);
        if (line.starts_with(prefix)) out += line + "\n";
    }
    return out;
}
std::string Rows(const std::string& tune) { return Said(tune, "1: ") + Said(tune, "2: ") + Said(tune, "3: "); }

const std::vector<int> DMinor = {62, 64, 65, 67, 69, 70, 69, 67, 65, 64, 62, 61, 62};
const std::vector<int> FMajor = {65, 67, 69, 70, 72, 74, 76, 77, 72, 70, 69, 67, 65};
const std::vector<int> GMajor = {67, 69, 71, 72, 74, 76, 78, 79, 74, 71, 67, 66, 67};
const std::vector<int> CMajor = {60, 64, 67, 72, 67, 64, 60, 62, 66, 67, 65, 64, 62, 60};

// Without a key signature the notes choose: a tune in D minor or F major
// has B flat (it read A# before), D minor's leading tone still C#; G major
// and C major keep their sharps. The key is said once in the header. A
// key signature the file sets wins over what its notes suggest.
TEST(KeyFromTheNotes, BlackKeysAreSpelledInTheKeyTheNotesSuggest) {
    struct Case {
        const char* label;
        std::vector<int> keys;
        std::optional<Key> signature;
        const char* key;  // the header's line, or empty
        const char* rows;
    };
    const std::vector<Case> cases = {
        {"D minor", DMinor, std::nullopt, "# Key: D minor (guessed from the notes).\n", "1: ddDEFG ABbAG FEDC# *D\n"},
        {"F major", FMajor, std::nullopt, "# Key: F major (guessed from the notes).\n", "1: ddFGABb CDEF CBbAG *F\n"},
        {"G major", GMajor, std::nullopt, "# Key: G major (guessed from the notes).\n", "1: ddGABC DEF#G DBGF# *G\n"},
        {"C major", CMajor, std::nullopt, "# Key: C major (guessed from the notes).\n", "1: ddCEGC GECD F#GFE D*C\n"},
        {"D minor, set as G major", DMinor, Key{1, false}, "", "1: ddDEFG AA#AG FEDC# *D\n"},
        {"G major, set as F major", GMajor, Key{-1, false}, "", "1: ddGABC DEGbG DBGGb *G\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Imported r = Import({{"Melody", 0, Line(c.keys)}}, false, "", true, c.signature);
        EXPECT_EQ(Said(r.tune, "# Key"), c.key) << r.tune;
        EXPECT_EQ(Rows(r.tune), c.rows) << r.tune;
        EXPECT_EQ(r.warnings, "");
    }
}

// The same notes on a grid a bar apart: the spelling is the only change,
// the score the same.
TEST(KeyFromTheNotes, TheSpellingChangesNoNote) {
    const Imported guessed = Import({{"Melody", 0, Line(DMinor)}});
    const Imported set = Import({{"Melody", 0, Line(DMinor)}}, false, "", true, Key{0, false});
    EXPECT_NE(Rows(guessed.tune), Rows(set.tune));
    EXPECT_EQ(guessed.notes, set.notes);
}

// A bass line below the speaker's range (its lowest note is C0, MIDI 36
// as it sounds on the wave engine), beside a tune.
const std::vector<int> LowBass = {26, 28, 29, 31, 26, 28, 29, 31};
const std::vector<N> Tune = Line({60, 62, 64, 65, 67, 65, 64, 62});

std::vector<std::string> Moved(const std::vector<int>& keys, int octaves) {
    std::vector<std::string> out;
    for (const N& n : Line(keys)) out.push_back(std::to_string(static_cast<int>(n.start)) + ":" +
                                                std::to_string(PitchOfKey(n.key) + 12 * octaves));
    return out;
}

// --octave moves a voice by hand, in place of the automatic move: the bass
// two octaves up where the import took one, the tune down; the header says
// each voice's move and whose it was, and only the import's own moves are
// warned of. A move that leaves notes outside the range still brings them
// in alone. One option with a list, or the option twice, alike.
TEST(OctaveByHand, AVoiceMovesAsChosenInPlaceOfTheAutomaticMove) {
    const std::vector<Part> parts = {{"Melody", 0, Tune}, {"Bass", 1, Line(LowBass)}};
    const Imported automatic = Import(parts);
    EXPECT_EQ(automatic.notes[0], Moved({60, 62, 64, 65, 67, 65, 64, 62}, 0));
    EXPECT_EQ(automatic.notes[1], Moved(LowBass, 1));
    EXPECT_EQ(Said(automatic.tune, "# Octaves"), "# Octaves (--octave): voice 1 0 (automatic), voice 2 +1 (automatic).\n");
    EXPECT_NE(automatic.warnings.find("8 notes moved up an octave with their whole part"), std::string::npos)
        << automatic.warnings;

    const Imported chosen = Import(parts, false, "--octave 1:-1,2:+2");
    EXPECT_EQ(chosen.notes[0], Moved({60, 62, 64, 65, 67, 65, 64, 62}, -1));
    EXPECT_EQ(chosen.notes[1], Moved(LowBass, 2));
    EXPECT_EQ(Said(chosen.tune, "# Octaves"), "# Octaves (--octave): voice 1 -1 (chosen), voice 2 +2 (chosen).\n");
    EXPECT_EQ(Said(chosen.tune, "# Changed"), "");
    EXPECT_EQ(chosen.warnings, "");
    const Imported repeated = Import(parts, false, "--octave 1:-1 --octave=2:2");
    EXPECT_EQ(repeated.tune, chosen.tune);

    // Left where the file has it, the bass is out of range: each note
    // moves alone, and is warned of.
    const Imported kept = Import(parts, false, "--octave 2:0");
    EXPECT_EQ(Said(kept.tune, "# Octaves"), "# Octaves (--octave): voice 1 0 (automatic), voice 2 0 (chosen).\n");
    EXPECT_EQ(kept.warnings,
              "parts.mid: warning: voice 2 (track 2 'Bass'): 8 notes below the speaker's lowest note, C0, moved up an "
              "octave, first at bar 1, beat 1\n");
}

// A voice the tune does not have is said, and nothing else changes.
TEST(OctaveByHand, AVoiceWithoutNotesIsSaid) {
    const Imported r = Import({{"Melody", 0, Tune}}, false, "--octave 2:+1");
    EXPECT_EQ(r.warnings, "parts.mid: warning: --octave moves voice 2, which has no notes\n");
    EXPECT_EQ(r.notes[0], Moved({60, 62, 64, 65, 67, 65, 64, 62}, 0));
}

// Bad values are one line each and exit 1, and no tune is written.
TEST(OctaveByHand, BadValuesAreRefusedWithOneLine) {
    struct Case {
        const char* value;
        const char* said;
    };
    const char* const form = "--octave takes VOICE:N, a voice 1 to 3 and N octaves from -4 to 4 (1:-1, 3:+1), "
                             "separated by commas, not ";
    const std::vector<Case> cases = {
        {"1:5", "--octave moves voice 1 by 5 octaves in '1:5': give -4 to 4"},
        {"2:-9", "--octave moves voice 2 by -9 octaves in '2:-9': give -4 to 4"},
        {"4:1", "--octave names voice 4 in '4:1': a tune has voices 1 to 3"},
        {"0:1", "--octave names voice 0 in '0:1': a tune has voices 1 to 3"},
        {"1:x", "'1:x'"},
        {"1", "'1'"},
        {"1:+", "'1:+'"},
        {"1:1.5", "'1:1.5'"},
        {"1:1,", "''"},
        {"1:1,1:-2", "--octave moves voice 1 twice, by 1 and by -2"},
    };
    const std::filesystem::path dir = cli_test::Scratch();
    const std::vector<std::uint8_t> bytes = MidiOf({{"Melody", 0, Tune}});
    std::ofstream(dir / "in.mid", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const cli_test::Outcome o = cli_test::Speaker("import in.mid -o out.tune --octave '" + std::string(c.value) + "'", dir);
        EXPECT_EQ(o.status, 1);
        const std::string said = c.said[0] == '\'' ? form + std::string(c.said) : c.said;
        EXPECT_EQ(o.err, "speaker: " + said + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "out.tune"));
    }
    cli_test::Write(dir / "tune.abc", "X:1\nK:C\nCDEF|\n");
    const cli_test::Outcome abc = cli_test::Speaker("import tune.abc --octave 1:1", dir);
    EXPECT_EQ(abc.status, 1);
    EXPECT_EQ(abc.err, "speaker: --octave applies to MIDI files only\n");
}

// The header counts only the moves of notes the voices took, as the
// warnings do: a drum part below the speaker's range, left out, was
// counted ("Changed: 4 moved by octaves") with no warning to see.
TEST(OctaveByHand, NotesLeftOutAreNotCountedAsMoved) {
    const Imported r = Import({{"Melody", 0, Tune}, {"Drums", 9, Line({35, 35, 35, 35})}});
    EXPECT_EQ(Said(r.tune, "# Changed"), "") << r.tune;
    EXPECT_EQ(Said(r.tune, "# Octaves"), "");
    EXPECT_EQ(r.warnings, "");
}

}  // namespace

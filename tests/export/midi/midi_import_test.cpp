// MIDI import: round trips of exported tunes back to the same score, and
// files written by an independent writer (mido) imported word for word.
#include <gtest/gtest.h>

#include "export/midi/midi_file.hpp"
#include "imports/midi/midi_import.hpp"
#include "tests/export/midi/midi_fixture.hpp"
#include "tests/support/expect_throw_msg.hpp"

namespace {

using namespace midi_test;

imports::midi::ImportResult Import(const std::vector<std::uint8_t>& bytes, const std::string& name = "in.mid",
                                   imports::midi::ImportSettings settings = {}) {
    settings.sourceName = name;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return imports::midi::ImportMidi(exports::midi::ReadFile(view), settings);
}

void ExpectRoundTrip(const Built& original, const std::string& label) {
    SCOPED_TRACE(label);
    const std::vector<std::uint8_t> bytes = Export(original);
    const auto path = TempFile(label + ".mid");  // kept for a look when the test fails
    WriteBytes(path, bytes);
    SCOPED_TRACE(path.string());
    const imports::midi::ImportResult imported = Import(bytes, label + ".mid");
    EXPECT_TRUE(imported.warnings.empty()) << imported.warnings.front();
    // Its spelling is the tune's own, never a key guessed from the notes.
    EXPECT_EQ(imported.tune.find("# Key:"), std::string::npos) << imported.tune;
    const Built back = BuildText(imported.tune, label + ".tune");
    EXPECT_TRUE(back.ok) << back.diagnostics;
    const std::vector<std::string> want = PlacedSequence(original), got = PlacedSequence(back);
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        if (want[i] != got[i]) {
            std::string around;
            for (std::size_t k = i > 3 ? i - 3 : 0; k < std::min(i + 4, std::min(want.size(), got.size())); ++k)
                around += "  " + want[k] + " / " + got[k] + "\n";
            ADD_FAILURE() << "note " << i << ": " << want[i] << " became " << got[i] << "\n" << around << imported.tune;
            break;
        }
    EXPECT_EQ(want.size(), got.size());
    EXPECT_EQ(ScoreBytes(*back.music), ScoreBytes(*original.music));
    EXPECT_EQ(back.settings.engine, original.settings.engine);
    EXPECT_EQ(back.settings.tickLength, original.settings.tickLength);
}

class BuiltInRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(BuiltInRoundTrip, ExportThenImportGivesTheSameScore) { ExpectRoundTrip(BuildNamed(GetParam()), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Tunes, BuiltInRoundTrip, testing::Values("trio", "solo", "duet"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

// The importer gets default settings here, so it must learn from the file itself that pitches are
// concert or that the speed was 1.5. The imported tune must have the original tick length, not one
// scaled by the speed.
TEST(MidiRoundTrip, ConcertPitchAndOtherSpeedsComeBackToo) {
    Built concert = BuildNamed("solo");
    concert.settings.concert = true;
    ExpectRoundTrip(concert, "solo_concert");
    Built fast = BuildNamed("trio");
    fast.settings.speed = 1.5;
    ExpectRoundTrip(fast, "trio_fast");
}

// Here one score length covers several quarter notes, and the importer must turn them back into a
// single length.
TEST(MidiRoundTrip, NotesSlowerThanTheLargestTempo) {
    ExpectRoundTrip(BuildText("engine pulse\ntick 20000\n1: CD/EF*G3ABC\n2: dC*G\n"), "slow");
}

TEST(MidiRoundTrip, RandomTunes) {
    int done = 0;
    // Starts at 100, away from the export test's first seeds, so the two tests try different
    // tunes.
    for (std::uint32_t seed = 100; done < 12; ++seed) {
        const Built b = BuildText(RandomTune(seed));
        if (!b.ok) continue;
        ExpectRoundTrip(b, "random_" + std::to_string(seed));
        ++done;
    }
}

// Seeds of WideRandomTune whose round trip failed, each as it failed: the
// file refused on import (a delta of five bytes), a tune with errors (a
// change of length above 255 between chords: the rows built in another
// order than the tune's), or another score (times rounded to a coarser grid,
// or the length changes placed otherwise, so that the engine's truncated
// tick lengths differ: 23.2 s came back as 119.7 s).
struct FailedSeed {
    std::uint32_t seed;
    const char* failed;
};

void PrintTo(const FailedSeed& f, std::ostream* out) { *out << "seed " << f.seed << " (" << f.failed << ")"; }

class WideRoundTrip : public testing::TestWithParam<FailedSeed> {};

TEST_P(WideRoundTrip, ComesBackTheSame) {
    SCOPED_TRACE(std::string("before: ") + GetParam().failed);
    const Built b = BuildText(WideRandomTune(GetParam().seed));
    ASSERT_TRUE(b.ok) << b.diagnostics;
    ExpectRoundTrip(b, "wide_" + std::to_string(GetParam().seed));
}

INSTANTIATE_TEST_SUITE_P(Seeds, WideRoundTrip,
                         testing::Values(FailedSeed{218, "refused"}, FailedSeed{347, "refused"},
                                         FailedSeed{14, "73 errors"}, FailedSeed{116, "2 errors"},
                                         FailedSeed{251, "9 errors"}, FailedSeed{43, "514.7 s came back as 245.3 s"},
                                         FailedSeed{359, "23.2 s came back as 119.7 s"},
                                         FailedSeed{6, "12.1 s came back as 12.4 s"},
                                         FailedSeed{64, "the same length, other length changes"},
                                         FailedSeed{1861, "chords of 1/2916 playing 91 s (a tick length truncated to 0): rounded"}),
                         [](const testing::TestParamInfo<FailedSeed>& i) { return std::to_string(i.param.seed); });

// Every tune the reader takes comes back: the same notes and rests, the
// same score, so the same times to the sample.
TEST(MidiRoundTrip, WideRandomTunes) {
    int done = 0;
    for (std::uint32_t seed = 0; seed < 400; ++seed) {
        const Built b = BuildText(WideRandomTune(seed));
        if (!b.ok) continue;
        ExpectRoundTrip(b, "wide_" + std::to_string(seed));
        ++done;
        if (HasFailure()) break;  // one tune's report is enough to go on
    }
    EXPECT_GT(done, 200);
}

// Files written by mido (write_midi.py), imported word for word.
class ForeignImport : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = TempFile("foreign").string();
        std::filesystem::create_directories(dir_);
        const Ran r = Shell(std::string(MIDI_PYTHON) + " " + Quote(std::string(MIDI_TEST_DIR) + "/write_midi.py") + " " +
                            Quote(dir_));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    static imports::midi::ImportResult Read(const std::string& name, imports::midi::ImportSettings settings = {}) {
        const imports::midi::ImportResult result = Import(ReadBytes(dir_ + "/" + name), name, std::move(settings));
        const Built back = BuildText(result.tune, name + ".tune");
        EXPECT_TRUE(back.ok && back.diagnostics.empty()) << back.diagnostics;
        return result;
    }
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const std::string& l : lines) out += l + "\n";
        return out;
    }
    static inline std::string dir_;
};

// The second tempo, 80 beside 120, is written into the lengths: a quarter
// note there is a length of 3/2 (it was played at 120, the tune 11% short).
TEST_F(ForeignImport, Format0MelodyWithTwoTemposAndNotesOutOfRange) {
    const auto r = Read("melody.mid");
    EXPECT_EQ(r.tune, R"(# melody.mid, imported by speaker import.
# Tempo: 120 quarter notes a minute; a quarter note is a length of 1.
# The file's other tempo, 80, is written into the lengths.
# Grid: 1/4 of a quarter note.
# Voice 1: track 1.
# Key: G major (guessed from the notes).
# Changed: 2 moved by octaves, 0 merged, 0 dropped (see the import's warnings).
# Length: 6.8 s on WaveSynth; the MIDI file's notes: 6.8 s.

engine wave
tick 324

# bar 1
1: ddC/DE*F *G/R uuuDdddddG#uuC *3/4BA*4G
)");
    EXPECT_EQ(Joined(r.warnings),
              "melody.mid: warning: voice 1 (track 1): 1 note above the speaker's highest note, D5, moved down an "
              "octave, at bar 3, beat 1\n"
              "melody.mid: warning: voice 1 (track 1): 1 note below the speaker's lowest note, C0, moved up 2 octaves, "
              "at bar 3, beat 2\n");
}

TEST_F(ForeignImport, ConcertPitchAndAFinerGrid) {
    imports::midi::ImportSettings s;
    s.concert = true;
    s.grid = 4;
    const auto r = Read("melody.mid", s);
    EXPECT_NE(r.tune.find("# Grid: 1/4 of a quarter note.\n"), std::string::npos);
    EXPECT_NE(r.tune.find("\n1: C/DE*F *G/R uDdddddG#uuuuC *3/4BA*4G\n"), std::string::npos) << r.tune;
    EXPECT_EQ(r.warnings.front(),
              "melody.mid: warning: voice 1 (track 1): 1 note above the speaker's highest note, D5, moved down 3 "
              "octaves, at bar 3, beat 1");
}

// Four parts: the soprano's tune, the bass below, and of the two inner
// parts the tenor, which moves (the alto holds one note); the alto is left
// out whole, and named, not warned of note by note.
TEST_F(ForeignImport, FourPartChoraleKeepsTheTuneTheBassAndTheMovingInnerPart) {
    const auto r = Read("chorale.mid");
    EXPECT_EQ(r.tune, R"(# chorale.mid, imported by speaker import.
# Tempo: 75 quarter notes a minute; a quarter note is a length of 1.
# Grid: 1/2 of a quarter note.
# Voice 1: track 2 'soprano'.
# Voice 2: track 4 'tenor'.
# Voice 3: track 5 'bass'.
# Left out (--voices takes them): track 3 'alto'.
# Key: C major (guessed from the notes).

engine wave
tick 518

# bar 1
1: dCBCD     *ED
2: ddED/EF*G *CB
3: dddCuGEB  *CG
)");
    EXPECT_TRUE(r.warnings.empty()) << Joined(r.warnings);
}

TEST_F(ForeignImport, ChosenTracksOnAnotherEngine) {
    imports::midi::ImportSettings s;
    s.voices = imports::midi::ParsePartChoices("3,t4");
    s.engine = synth::EngineKind::Pulse;
    const auto r = Read("chorale.mid", s);
    EXPECT_EQ(r.tune, R"(# chorale.mid, imported by speaker import.
# Tempo: 75 quarter notes a minute; a quarter note is a length of 1.
# Grid: 1/2 of a quarter note.
# Voice 1: track 3 'alto'.
# Voice 2: track 4 'tenor'.
# Key: G major (guessed from the notes).

engine pulse
tick 576

# bar 1
1: ddGGGG    *GG
2: ddED/EF*G *CB
)");
    // Two chosen tracks fit the voices, so nothing is dropped and the heading has no "Changed"
    // line.
    EXPECT_TRUE(r.warnings.empty());
}

TEST_F(ForeignImport, TwoLinesBesideDrumsAndThreeTempos) {
    const auto r = Read("lines.mid");
    EXPECT_EQ(r.tune, R"(# lines.mid, imported by speaker import.
# Tempo: 150 quarter notes a minute; a quarter note is a length of 1.
# The file's other tempo, 133.3, is written into the lengths.
# Grid: 1/4 of a quarter note.
# Voice 1: track 2 'Melody' (Flute).
# Voice 2: track 3 'Bass' (Acoustic Bass).
# Left out (--voices takes them): track 4 'Drums' (drums).
# Key: E minor (guessed from the notes).
# Length: 2.5 s on WaveSynth; the MIDI file's notes: 2.5 s.

engine wave
tick 258

# bar 1
1: /dEG*AGR *9/4E
2: *dddEG   *9/8dC
)");
    EXPECT_TRUE(r.warnings.empty()) << Joined(r.warnings);
    imports::midi::ImportSettings drums;
    drums.voices = imports::midi::ParsePartChoices("c10");
    const std::string kept = Read("lines.mid", drums).tune;
    EXPECT_NE(kept.find("\n# Voice 1: channel 10 (drum kit).\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("\n1: ddddCDCD\n"), std::string::npos);
}

// The first sequence fills voice 1 with C, E and a double G, four lengths in all. Voice 2 rests
// for those four, then plays the second sequence, also four long, while voice 1 rests.
TEST_F(ForeignImport, Format2SequencesPlayOneAfterAnother) {
    const auto r = Read("sequences.mid");
    EXPECT_NE(r.tune.find("\n# bar 1\n1: ddCE*G *R\n2: *4R    /4ddGB*D\n"), std::string::npos) << r.tune;
    EXPECT_TRUE(r.warnings.empty());
}

TEST_F(ForeignImport, BarsFollowAChangeOfMeter) {
    const auto r = Read("meters.mid");
    // One stray note of eight moves alone: the melody stays where it is.
    EXPECT_NE(r.tune.find("\n# bar 1\n1: ddCD EFG AuuCddB\n"), std::string::npos) << r.tune;
    EXPECT_EQ(Joined(r.warnings),
              "meters.mid: warning: voice 1 (track 1): 1 note above the speaker's highest note, D5, moved down 2 "
              "octaves, at bar 3, beat 2\n");
}

// Through the built command: each file's tune (its rows after the comments
// and settings) and its warnings.
class ImportedByCommand : public ForeignImport {
protected:
    struct Imported {
        std::string rows, warnings, score, text;
    };
    static Imported Run(const std::string& name, const std::string& options = "") {
        const std::string speaker = SPEAKER_BINARY, tune = dir_ + "/" + name + ".tune";
        Imported r;
        const Ran ran = Shell(speaker + " import " + Quote(dir_ + "/" + name) + " -o " + Quote(tune) + " --force " +
                              options + " 2>&1");
        EXPECT_EQ(ran.status, 0) << ran.out;
        for (std::string& line : Lines(ran.out)) r.warnings += line.substr(line.find(name)) + "\n";
        const std::vector<std::uint8_t> bytes = ReadBytes(tune);
        r.text.assign(bytes.begin(), bytes.end());
        for (std::string& line : Lines(r.text))
            if (line.size() > 1 && line[1] == ':') r.rows += line + "\n";
        r.score = Shell(speaker + " score " + Quote(tune)).out;
        return r;
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0, nl; at < text.size(); at = nl + 1) {
            nl = std::min(text.find('\n', at), text.size());
            out.push_back(text.substr(at, nl - at));
        }
        return out;
    }
};

// Black keys follow the key signature, a change of key included; a minor
// key's leading tone stays sharp; the score is the same as with sharps.
TEST_F(ImportedByCommand, BlackKeysAreSpelledByTheKeySignature) {
    struct Case {
        const char* file;
        const char* rows;
    };
    for (const Case& c : {Case{"keys.mid", "1: ddDEFG ABbC#D EbdAbC#dF# G#A#\n"},
                          Case{"nokey.mid", "1: ddA#dD#F#C# uG#\n"},
                          Case{"bflat.mid", "1: ddBbdEbGbDb uAb\n"}}) {
        SCOPED_TRACE(c.file);
        const Imported r = Run(c.file);
        EXPECT_EQ(r.rows, c.rows);
        EXPECT_EQ(r.warnings, "");
    }
    EXPECT_EQ(Run("bflat.mid").score, Run("nokey.mid").score);
}

// A bass line below the speaker's range moves up as a whole, its leaps
// downwards still (40 40 33 33 28 once came back as E E A A E, the As
// above); a part with every other note far too high moves those alone.
// Each is one line, however many notes.
TEST_F(ImportedByCommand, PartsMoveByOctavesAsAWholeAndAreWarnedOfOnce) {
    const Imported r = Run("ranges.mid");
    EXPECT_EQ(r.rows,
              "1: dCBAG\n"
              "2: /ddddEuuuuuCdddddEuuuuuCdddddEuuuuuCdddddEuuuuuC\n"
              "3: dddEEdAA\n"
              "1: FE\n"
              "2: dddddEuuuuuCdddddEuuuuuC\n"
              "3: *E\n");
    EXPECT_EQ(r.warnings,
              "ranges.mid: warning: voice 3 (track 2 'Bass'): 5 notes moved up an octave with their whole part, into "
              "the speaker's range (C0 to D5), first at bar 1, beat 1\n"
              "ranges.mid: warning: voice 2 (track 3 'Plectrum'): 6 notes above the speaker's highest note, D5, moved "
              "down 2 octaves, first at bar 1, beat 1\n");
}

// How long a tune file plays, as `speaker info --json` says; and a MIDI
// file, as mido reckons it.
double TuneSeconds(const std::string& tune) {
    const std::string out = Shell(std::string(SPEAKER_BINARY) + " info --json " + Quote(tune)).out;
    const std::size_t at = out.find("\"seconds\": ");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 11));
}

double MidoSeconds(const std::string& midi) {
    const std::string out =
        Shell(std::string(MIDI_PYTHON) + " " + Quote(std::string(MIDI_TEST_DIR) + "/read_midi.py") + " " + Quote(midi)).out;
    const std::size_t at = out.find("\nlength ");
    return at == std::string::npos ? -1 : std::stod(out.substr(at + 8));
}

// Tempo changes are written into the lengths, so the tune lasts as long as
// the file within 1% on either engine. One tempo was kept before, the rest
// played at it: a ramp of 100 to 130 a minute came back 8% short, a
// ritardando to 80 17% long, one change to 130 midway 13% long. Where the
// grid holds the lengths only near enough, one line says how near.
TEST_F(ImportedByCommand, TempoChangesKeepTheFilesLength) {
    for (const char* file : {"ramp.mid", "drop.mid", "single.mid", "melody.mid", "lines.mid"})
        for (const char* engine : {"wave", "pulse"}) {
            SCOPED_TRACE(std::string(file) + " on " + engine);
            const Imported r = Run(file, std::string("--engine ") + engine);
            const double midi = MidoSeconds(dir_ + "/" + file);
            ASSERT_GT(midi, 0);
            EXPECT_NEAR(TuneSeconds(dir_ + "/" + file + ".tune"), midi, 0.01 * midi) << r.text;
            std::size_t said = 0;
            for (const std::string& line : Lines(r.warnings)) said += line.find("tempo") != std::string::npos;
            EXPECT_EQ(said, std::string(file) == "melody.mid" || std::string(file) == "lines.mid" ? 0u : 1u)
                << r.warnings;
        }
    // The tune's length is the notes it takes: drums left out that play on
    // after it were counted as the file's (a warning that the tune lasted
    // 5.0 s and the file 11.0 s).
    EXPECT_EQ(Run("drumtail.mid").warnings, "");
    EXPECT_EQ(Run("ramp.mid").warnings,
              "ramp.mid: track 1, bar 1, beat 2: warning: the tempo changes are written into the lengths, which a grid "
              "of 1/32 of a quarter note holds only as near as 7 ms: times from here are up to that far from the "
              "file's\n");
}

// One tempo, but two length changes a beat (a note of 43/48, a rest of
// 5/48): each change truncates the engine's tick length, and the tune came
// back 8% short with no word (7.8 s of 8.4 s). A coarser grid keeps it
// within 1% on either engine.
TEST_F(ImportedByCommand, OneTempoKeepsTheFilesLengthThroughManyLengthChanges) {
    const double midi = MidoSeconds(dir_ + "/detached.mid");
    ASSERT_GT(midi, 0);
    for (const char* engine : {"wave", "pulse"}) {
        SCOPED_TRACE(engine);
        const Imported r = Run("detached.mid", std::string("--engine ") + engine);
        EXPECT_NEAR(TuneSeconds(dir_ + "/detached.mid.tune"), midi, 0.01 * midi) << r.text;
        EXPECT_EQ(r.warnings, "");
        EXPECT_NE(r.text.find(" of a quarter note (the notes were rounded to it).\n"), std::string::npos) << r.text;
    }
}

// Notes played in by hand (a few ticks off the beat) beside two tempos go
// to sixteenths first, as beside one; they kept the hand's unevenness on a
// grid of 1/32, with rests between the notes.
TEST_F(ImportedByCommand, NotesPlayedInByHandRoundToTheirGridBeforeTheTempos) {
    const Imported r = Run("byhand.mid");
    EXPECT_EQ(r.rows, "1: dC/DE*FG *F/ED *3/C/DE*FG *F/ED\n");
    EXPECT_EQ(r.warnings, "");
    EXPECT_NE(r.text.find("\n# Grid: 1/4 of a quarter note (the notes were rounded to it).\n"), std::string::npos) << r.text;
}

// A tempo of 0 microseconds a quarter note, which no time can follow, is
// left out with a word (it was left out without one); the tempo before it
// holds.
TEST_F(ImportedByCommand, ATempoOfZeroIsSaid) {
    const Imported r = Run("tempo0.mid");
    EXPECT_EQ(r.warnings,
              "tempo0.mid: track 1, bar 3, beat 1: warning: a tempo of 0 microseconds a quarter note is left out: the "
              "tempo before it holds\n");
    EXPECT_NEAR(TuneSeconds(dir_ + "/tempo0.mid.tune"), 9.6, 0.05);
}

// A file of this project's names its tick and speed, and the tune keeps
// that tick. Where they no longer give the file's length (a sequencer
// slowed it down), where the speed is none, or where it is not 1 (which
// the tune does not keep), the import says so; it said nothing.
TEST_F(ImportedByCommand, AFilesOwnTickAndSpeedAreSaid) {
    EXPECT_EQ(Run("badspeed.mid").warnings,
              "badspeed.mid: track 1, bar 1, beat 1: warning: its text event names speed '0', not a speed from 0.001 "
              "to 1000: its pitches and tempo are read at speed 1\n"
              "badspeed.mid: track 1, bar 1, beat 1: warning: the file lasts 2.0 s, but the tune at the tick its text "
              "event names lasts 0.7 s: that tick is kept (with --engine the file's tempo sets it)\n");
    const std::string speaker = SPEAKER_BINARY, fast = dir_ + "/fast.mid", solo = dir_ + "/solo.mid",
                      slow = dir_ + "/slow.mid";
    ASSERT_EQ(Shell(speaker + " export solo --speed 1.5 -q --force -o " + Quote(fast)).status, 0);
    const Imported f = Run("fast.mid");
    EXPECT_EQ(f.warnings, "");
    EXPECT_NE(f.text.find("\n# Written at speed 1.5: play --speed 1.5 plays the tune as the file lasts.\n"),
              std::string::npos)
        << f.text;
    ASSERT_EQ(Shell(speaker + " export solo -q --force -o " + Quote(solo)).status, 0);
    ASSERT_EQ(Shell(std::string(MIDI_PYTHON) + " " + Quote(std::string(MIDI_TEST_DIR) + "/retime_midi.py") + " " +
                    Quote(solo) + " " + Quote(slow) + " 1.25")
                  .status,
              0);
    EXPECT_EQ(Run("slow.mid").warnings,
              "slow.mid: track 1, bar 1, beat 1: warning: the file lasts 138.3 s, but the tune at the tick its text "
              "event names lasts 110.7 s: that tick is kept (with --engine the file's tempo sets it)\n");
    EXPECT_EQ(Run("slow.mid", "--engine pulse").warnings, "");
    EXPECT_NEAR(TuneSeconds(dir_ + "/slow.mid.tune"), MidoSeconds(slow), 0.01 * MidoSeconds(slow));
}

// A one-beat upbeat is bar 0, a bar's last beat: the bar comments, the
// bars' columns and the places warnings name fall on the bar lines (they
// fell a beat early, each long note a beat into its bar), in notes played
// in by hand too. Jigs and reels as abc2midi writes them, their bars
// accented and their time signature twice at 0 (read as several meters, so
// no upbeat was looked for; of two at 0 the last holds): a jig's eighth, a reel's eighth (half a beat of
// 4/4, which the beats alone could not give). A jig at one loudness, its
// long notes on the middle of the bar, took an upbeat of four eighths.
TEST_F(ImportedByCommand, AnUpbeatIsBarZero) {
    struct Case {
        const char* file;
        const char* upbeat;
        const char* bars;
        const char* warning;
    };
    for (const Case& c :
         {Case{"pickup34.mid", "1 beat", "\n# bar 0\n1: ddG *C/E *D/B *C/D *E/C *uuC\n", "at bar 5, beat 1"},
          Case{"pickup44.mid", "1 beat", "\n# bar 0\n1: G *ddC/DE *F/ED *3C3B *3C\n", "at bar 0, beat 4"},
          // Played in by hand, every time a few ticks off.
          Case{"pickup_byhand.mid", "1 beat", "\n# bar 0\n1: ddG *C/E *D/B *C/D *E/C *D\n", ""},
          Case{"jig_twice.mid", "1 beat", "\n# bar 0\n1: /ddE ABC*3A *23B/G*3E 3ABC*3E *23D/B*3A", ""},
          Case{"jig_last.mid", "1 beat", "\n# bar 0\n1: /ddE ABC*3A *23B/G*3E 3ABC*3E *23D/B*3A", ""},
          Case{"jig_plain.mid", "1 beat", "\n# bar 0\n1: /ddE ABC*3A *23B/G*3E 3ABC*3E *23D/B*3A", ""},
          Case{"reel_eighth.mid", "1/2 beat", "\n# bar 0\n1: /ddB *A/EABAGB *A/EA*B/AB", ""}}) {
        SCOPED_TRACE(c.file);
        const Imported r = Run(c.file);
        EXPECT_NE(r.text.find("\n# Upbeat: " + std::string(c.upbeat) + " before bar 1, as bar 0.\n"), std::string::npos)
            << r.text;
        EXPECT_NE(r.text.find(c.bars), std::string::npos) << r.text;
        EXPECT_NE(r.warnings.find(c.warning), std::string::npos) << r.warnings;
    }
}

// No upbeat is invented: the same jig from its first bar line, its long
// notes on the middle of the bar; running eighths, a swell on the last of
// every fourth bar (louder on the average there, but not accented).
TEST_F(ImportedByCommand, NoUpbeatIsInvented) {
    for (const auto& [file, bars] : {std::pair{"jig_none.mid", "\n# bar 1\n1: /ddABC*3A *23B/G*3E 3ABC*3E"},
                                     std::pair{"swell.mid", "\n# bar 1\n1: /ddABCDEDCB ABCDEDCB"}}) {
        SCOPED_TRACE(file);
        const Imported r = Run(file);
        EXPECT_EQ(r.text.find("# Upbeat"), std::string::npos) << r.text;
        EXPECT_NE(r.text.find(bars), std::string::npos) << r.text;
    }
}

// A tempo, meter and key a tick after 0, beside the first note, are the
// file's from the start: it read as 4/4 for a tick, then 3/4 (its first
// bar "bar 2"), at 120 a minute for a tick, then 100. A later change
// stays where it is.
TEST_F(ImportedByCommand, MetaEventsATickInAreTheFilesFromTheStart) {
    const Imported r = Run("late_tick.mid");
    EXPECT_NE(r.text.find("\n# Tempo: 100 quarter notes a minute;"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\n# The file's other tempo, 150, is written into the lengths.\n"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("\n# bar 1\n1: *ddG/F# GAB "), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("# bar 0"), std::string::npos) << r.text;
    // Of two tempos at one tick, the later in the file holds.
    const Imported two = Run("two_tempos_at_0.mid");
    EXPECT_NE(two.text.find("\n# Tempo: 120 quarter notes a minute;"), std::string::npos) << two.text;
}

TEST(ImportOptions, VoicesAndGridAreCheckedWithOneLine) {
    EXPECT_THROW_MSG(imports::midi::ParsePartChoices("1,2,3,4"), std::invalid_argument, "--voices names 4 parts; three at most");
    EXPECT_THROW_MSG(imports::midi::ParsePartChoices("c17"), std::invalid_argument,
                     "--voices takes up to three tracks (2 or t2) or channels (c1 to c16), separated by commas, not 'c17'");
    EXPECT_THROW_MSG(imports::midi::ParseGrid("1/11"), std::invalid_argument,
                     "--grid takes auto or 1/N of a quarter note, N from 1 to 960 with no prime factor above 7 "
                     "(1/4: sixteenths, 1/6: eighth triplets), not '1/11'");
    EXPECT_EQ(imports::midi::ParseGrid("1/12"), 12u);
    EXPECT_EQ(imports::midi::ParseGrid("auto"), std::nullopt);
}

// Through the built command: export, then import to a file, then the score.
TEST(ImportCommand, TheDuetComesBackThroughTheCommandLine) {
    const auto mid = TempFile("cli_duet.mid"), tune = TempFile("cli_duet.tune");
    const std::string speaker = SPEAKER_BINARY;
    ASSERT_EQ(Shell(speaker + " export duet -o " + Quote(mid) + " --force -q").status, 0);
    const Ran imported = Shell(speaker + " import " + Quote(mid) + " -o " + Quote(tune) + " --force 2>&1");
    EXPECT_EQ(imported.status, 0);
    EXPECT_EQ(imported.out, "");
    const Ran again = Shell(speaker + " import " + Quote(mid) + " -o " + Quote(tune) + " 2>&1");
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "speaker: '" + tune.string() + "' already exists (use --force to overwrite)\n");
    EXPECT_EQ(Shell(speaker + " score " + Quote(tune)).out, Shell(speaker + " score duet").out);
    const std::vector<std::uint8_t> written = ReadBytes(tune);
    const std::string file(written.begin(), written.end());
    const std::string piped = Shell(speaker + " import - < " + Quote(mid)).out;
    EXPECT_EQ(piped.substr(0, piped.find('\n')), "# <stdin>, imported by speaker import.");
    EXPECT_EQ(piped.substr(piped.find('\n')), file.substr(file.find('\n')));
}

// Through the built command: tunes that failed, exported and imported
// again, check without errors and build the same score.
TEST(ImportCommand, ExportedTunesComeBackThatCheckClean) {
    const std::string speaker = SPEAKER_BINARY;
    for (const std::uint32_t seed : {14u, 218u, 359u}) {
        SCOPED_TRACE(seed);
        const std::string name = "cli_wide_" + std::to_string(seed);
        const auto tune = TempFile(name + ".tune"), mid = TempFile(name + ".mid"), back = TempFile(name + ".back.tune");
        const std::string text = WideRandomTune(seed);
        WriteBytes(tune, {text.begin(), text.end()});
        ASSERT_EQ(Shell(speaker + " export " + Quote(tune) + " -o " + Quote(mid) + " --force -q").status, 0);
        ASSERT_EQ(Shell(speaker + " import " + Quote(mid) + " -o " + Quote(back) + " --force -q 2>&1").status, 0);
        const Ran check = Shell(speaker + " check " + Quote(back) + " 2>&1");
        EXPECT_EQ(check.out.find("error"), std::string::npos) << check.out;
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(Shell(speaker + " score " + Quote(back) + " 2>/dev/null").out,
                  Shell(speaker + " score " + Quote(tune) + " 2>/dev/null").out);
    }
}

// A file whose tune would not build (more chords than a score holds) is
// one error, and no tune is written.
TEST(ImportCommand, ATuneThatWouldNotReadIsAnErrorAndNoFile) {
    exports::midi::TrackWriter track;
    std::uint32_t t = 0;
    for (int i = 0; i < 20001; ++i, t += 96) {
        const auto key = static_cast<std::uint8_t>(60 + i % 2);
        track.Channel(t, 0x90, key, 64);
        track.Channel(t + 96, 0x80, key, 0);
    }
    track.End(t);
    const auto mid = TempFile("full.mid"), tune = TempFile("full.tune");
    WriteBytes(mid, exports::midi::WriteFile(96, {track}));
    std::filesystem::remove(tune);
    const Ran r = Shell(std::string(SPEAKER_BINARY) + " import " + Quote(mid) + " -o " + Quote(tune) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    // One line, naming the reader's first error (the score is full).
    const std::string said = "speaker: " + mid.string() + ": cannot import it: the tune made from it has an error at line ";
    EXPECT_EQ(r.out.substr(0, said.size()), said) << r.out;
    EXPECT_NE(r.out.find("the score is full (20001 events)"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    EXPECT_FALSE(std::filesystem::exists(tune));
}

}  // namespace

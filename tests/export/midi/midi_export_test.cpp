// MIDI export read back by two independent readers: mido (Python) and
// midicsv. Notes (voice, start, end, sounding pitch) must equal the score's
// notes, and the file must last as long as the rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "export/midi/midi_file.hpp"
#include "export/midi/midi_pitch.hpp"
#include "tests/export/midi/midi_fixture.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"

namespace {

using namespace midi_test;
using exports::midi::Fraction;
using exports::midi::ScoreNote;

// Each test builds a tune with BuildNamed or BuildText, may change its settings, and passes it to
// ExpectReadBack, which exports it to a temporary file. ReadWithMido and ReadWithMidicsv run their
// programs on that file and turn the printed text into the same ReadBack form. Mido's notes are
// checked against the score first, and midicsv's are then checked against mido's. The remaining
// tests look at the settings text and at the bars written and read by the built command.
struct ReadNote {
    int voice;
    std::int64_t start, end;  // ticks
    int note;
    double cents;
};

// Only ReadWithMido fills in seconds and meters; after ReadWithMidicsv they keep their defaults,
// as do the notes' cents, so only division and notes can be compared between the two.
struct ReadBack {
    std::int64_t division = 0;
    double seconds = 0;
    std::vector<ReadNote> notes;
    std::vector<std::string> meters;  // "TICK N/D"
};

ReadBack ReadWithMido(const std::filesystem::path& file) {
    const Ran r = Shell(std::string(MIDI_PYTHON) + " " + Quote(std::string(MIDI_TEST_DIR) + "/read_midi.py") + " " + Quote(file));
    EXPECT_EQ(r.status, 0) << r.out;
    ReadBack back;
    std::istringstream in(r.out);
    std::string word;
    while (in >> word) {
        if (word == "division") in >> back.division;
        else if (word == "length") in >> back.seconds;
        else if (word == "meter") {
            std::string tick, n, d;
            in >> tick >> n >> d;
            back.meters.push_back(tick + " " + n + "/" + d);
        }
        else if (word == "note") {
            std::string name;
            ReadNote n{};
            in >> name >> n.start >> n.end >> n.note >> n.cents;
            // The voice number is taken from the track's name: "voice_2" gives 2. A track named
            // otherwise gives 0.
            n.voice = name.starts_with("voice_") ? std::stoi(name.substr(6)) : 0;
            back.notes.push_back(n);
        }
    }
    return back;
}

// midicsv: "TRACK, TIME, TYPE, ..." per event; notes by channel.
ReadBack ReadWithMidicsv(const std::filesystem::path& file) {
    const Ran r = Shell("midicsv " + Quote(file));
    EXPECT_EQ(r.status, 0) << r.out;
    ReadBack back;
    std::istringstream in(r.out);
    std::string line;
    // Start tick of the latest note-on for each channel and note number, looked up when the
    // matching note-off arrives.
    std::map<std::pair<int, int>, std::int64_t> held;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        std::string item;
        while (std::getline(fields, item, ',')) f.push_back(item.substr(item.find_first_not_of(' ')));
        // Shorter lines are passed over so that f[2], the event type, can be read.
        if (f.size() < 3) continue;
        if (f[2] == "Header") back.division = std::stoll(f[5]);
        // A note-on with velocity 0 counts as a note-off, as MIDI defines it. The type is tested
        // first, so f[5] is converted only for note-ons.
        const bool on = f[2] == "Note_on_c" && std::stoi(f[5]) > 0;
        const bool off = f[2] == "Note_off_c" || (f[2] == "Note_on_c" && !on);
        if (!on && !off) continue;
        const int channel = std::stoi(f[3]), note = std::stoi(f[4]);
        const std::int64_t time = std::stoll(f[1]);
        // A note is stored when it ends, so the list is in the order of the note-offs. Channels
        // count from 0 and voices from 1, hence the + 1.
        if (on) held[{channel, note}] = time;
        else back.notes.push_back({channel + 1, held[{channel, note}], time, note, 0});
    }
    return back;
}

// Converts a score time to ticks: 3/2 at 480 ticks a length is 720. The check on the denominator
// relies on the product being in lowest terms.
std::int64_t Ticks(Fraction f, std::int64_t division) {
    const Fraction t = f * Fraction(division);
    EXPECT_EQ(t.den, 1) << "not on a whole tick";
    return t.num;
}

// The label also names the temporary file, so a label used twice in one run overwrites the earlier
// file.
void ExpectReadBack(const Built& b, const std::string& label) {
    SCOPED_TRACE(label);
    const auto bytes = Export(b);
    const auto path = TempFile(label + ".mid");
    WriteBytes(path, bytes);
    std::vector<ScoreNote> expected;
    // Rests have pitch 0 and are dropped, since the readers list only sounding notes.
    for (const ScoreNote& n : exports::midi::NotesOf(*b.music, b.placed->notes()))
        if (n.pitch != 0) expected.push_back(n);
    // Without this, a tune with no notes would pass with nothing compared.
    ASSERT_FALSE(expected.empty());

    const ReadBack mido = ReadWithMido(path);
    // Stops here on a mismatch, because the loop below indexes both lists by the same position.
    ASSERT_EQ(mido.notes.size(), expected.size());
    // A score length is a quarter note, or as many as the text event says.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t q = text.find("; quarters ");
    // The number starts 11 characters on, just past "; quarters ". With a division of 480 and ";
    // quarters 2", a score length is 960 ticks.
    const std::int64_t perLength = mido.division * (q == std::string::npos ? 1 : std::stoll(text.substr(q + 11)));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ScoreNote& e = expected[i];
        const ReadNote& n = mido.notes[i];
        SCOPED_TRACE("note " + std::to_string(i));
        EXPECT_EQ(n.voice, e.voice);
        EXPECT_EQ(n.start, Ticks(e.start, perLength));
        EXPECT_EQ(n.end, Ticks(e.start + e.length, perLength));
        const double sounds = exports::midi::SoundingNote(b.settings.engine, e.pitch, b.settings.speed);
        // Cents are hundredths of a semitone, so note 60 with 25 cents is heard as 60.25. Concert
        // export is compared by note number alone: pitch 1 must be note 12.
        const double heard = b.settings.concert ? n.note : n.note + n.cents / 100.0;
        EXPECT_NEAR(heard, b.settings.concert ? e.pitch + 11 : sounds, 0.01);
    }
    // A tune without a tick length is timed at 100. Speed plays no part in the timeline; it enters
    // through SamplesPerSecond below.
    const synth::Timeline t = synth::MakeTimeline(b.settings.engine,
                                                  reinterpret_cast<const std::uint8_t*>(b.music->score().events.data()),
                                                  music::ScoreBytes, b.settings.tickLength.value_or(100));
    const double rendered = static_cast<double>(t.totalSamples) / synth::SamplesPerSecond(b.settings.engine, b.settings.speed);
    EXPECT_NEAR(mido.seconds, rendered, 0.001);

    ReadBack csv = ReadWithMidicsv(path);
    EXPECT_EQ(csv.division, mido.division);
    ASSERT_EQ(csv.notes.size(), expected.size());
    // Groups the notes by voice to match mido's list. The sort has to be stable to keep each
    // voice's notes in their order of time.
    std::stable_sort(csv.notes.begin(), csv.notes.end(),
                     [](const ReadNote& x, const ReadNote& y) { return x.voice < y.voice; });
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(csv.notes[i].voice, mido.notes[i].voice);
        EXPECT_EQ(csv.notes[i].start, mido.notes[i].start);
        EXPECT_EQ(csv.notes[i].end, mido.notes[i].end);
        EXPECT_EQ(csv.notes[i].note, mido.notes[i].note);
    }
}

class BuiltInExport : public testing::TestWithParam<const char*> {};

TEST_P(BuiltInExport, ReadersSeeTheScoresNotesAndTheRenderingsLength) {
    ExpectReadBack(BuildNamed(GetParam()), GetParam());
}

// The generator makes the tune's name the test's suffix, so names must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Tunes, BuiltInExport, testing::Values("trio", "solo", "duet"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST(MidiExport, AtOtherSpeedsTheTimesAndPitchesFollow) {
    Built b = BuildNamed("duet");
    b.settings.speed = 1.5;
    ExpectReadBack(b, "duet_fast");
    // Only the settings change between the two exports; the recorded music is used again as it is.
    b.settings.speed = 0.7;
    b.settings.engine = synth::EngineKind::Wave;
    ExpectReadBack(b, "duet_slow_wave");
}

TEST(MidiExport, NotesSlowerThanTheLargestTempoSpanSeveralQuarters) {
    // 20000 ticks: 27.8 s a score length, beyond a tempo event's 16.7 s.
    ExpectReadBack(BuildText("engine pulse\ntick 20000\n1: CD/EF*G3ABC\n2: dC*G\n"), "slow");
}

TEST(MidiExport, GapsTooLongForOneDeltaAreBridged) {
    // 400 notes of 81 quarters, at 10080 ticks a quarter (for the 1/63):
    // the tempo map and voice 2 are silent for 326 million ticks, more than
    // a delta's four bytes hold.
    const Built b = BuildText("engine wave\ntick 608\n1: /7/9C*7*9D*9*9\nrepeat 400\n1: C\nend\n2: uC\n");
    ASSERT_TRUE(b.ok) << b.diagnostics;
    const std::vector<std::uint8_t> bytes = Export(b);
    const auto file = exports::midi::ReadFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    EXPECT_EQ(file.ticksPerQuarter, 10080u);
    // 160 ticks for the C of 1/63, 10080 for the D, and 400 * 81 * 10080 = 326592000 for the
    // repeated notes. A four-byte delta ends at 268435455.
    EXPECT_EQ(file.tracks.at(0).endTick, 326602240u);
    ExpectReadBack(b, "long_gap");
}

TEST(MidiExport, ConcertPitchWritesTheNotesNames) {
    Built b = BuildNamed("solo");
    b.settings.concert = true;
    ExpectReadBack(b, "solo_concert");
}

TEST(MidiExport, RandomTunes) {
    int done = 0;
    // Seeds are tried until eight tunes have been checked; those refused by the reader or without
    // notes don't count.
    for (std::uint32_t seed = 1; done < 8; ++seed) {
        Built b = BuildText(RandomTune(seed));
        if (!b.ok || exports::midi::NotesOf(*b.music, b.placed->notes()).empty()) continue;
        ExpectReadBack(b, "random_" + std::to_string(seed));
        ++done;
    }
}

TEST(MidiExport, TheTextEventNamesTheSettings) {
    exports::midi::ExportSettings s;
    s.engine = synth::EngineKind::Pulse;
    s.tickLength = 280;
    EXPECT_EQ(exports::midi::SettingsText(s), "speaker: engine pulse; tick 280; speed 1; pitches sounding");
    s.tickLength.reset();
    s.speed = 1.25;
    s.concert = true;
    EXPECT_EQ(exports::midi::SettingsText(s), "speaker: engine pulse; tick none; speed 1.25; pitches concert");
}

// Through the built command: the bar the piano roll draws is the file's
// time signature, and import lays its bars out by it.
TEST(MidiCommand, TheBarIsTheTimeSignature) {
    struct Case {
        const char* tune;
        std::vector<std::string> meters;
    };
    // The solo's empty list means that its file must carry no time signature at all.
    for (const Case& c : {Case{"trio", {"0 3/4"}}, Case{"duet", {"0 3/4"}}, Case{"solo", {}}}) {
        SCOPED_TRACE(c.tune);
        // The import after the loop reads meter_trio.mid, so this name and the trio case must
        // stay.
        const auto path = TempFile(std::string("meter_") + c.tune + ".mid");
        ASSERT_EQ(Shell(std::string(SPEAKER_BINARY) + " export " + c.tune + " -o " + Quote(path) + " --force -q").status, 0);
        EXPECT_EQ(ReadWithMido(path).meters, c.meters);
    }
    // Voice 2 alone, laid out in bars: 3 quarter notes each.
    const Ran r = Shell(std::string(SPEAKER_BINARY) + " import " + Quote(TempFile("meter_trio.mid")) + " --voices 2");
    // The chosen voice 2 becomes row 1 of the new tune, which is read here from standard output as
    // no -o is given.
    EXPECT_NE(r.out.find("\n# bar 1\n1: dCCC *3/C3CDE FGAGFE *EDR "), std::string::npos) << r.out;
}

}  // namespace

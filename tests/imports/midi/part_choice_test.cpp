// How `speaker import` chooses a MIDI file's parts for the voices: whole
// parts by their roles (the melody to voice 1, the bass to the lowest voice
// used, the most independent other part between), never the drums, and
// note by note only inside a part that plays chords.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/imports/midi/midi_parts_fixture.hpp"

namespace {

using namespace midi_parts_test;

// A tune moving by step, one quarter note a note, from `at`.
std::vector<N> Tune(double at = 0) {
    std::vector<N> out;
    for (int key : {60, 62, 64, 65, 67, 65, 64, 62, 60, 64, 67, 65, 64, 62, 60, 60}) out.push_back({key, at++, 1});
    return out;
}

// The same chord struck on every beat, for `beats`.
std::vector<N> Strum(std::vector<int> chord, int beats, double length = 1) {
    std::vector<N> out;
    for (int b = 0; b < beats; ++b)
        for (int key : chord) out.push_back({key, static_cast<double>(b), length});
    return out;
}

// One note a beat, round and round `keys`.
std::vector<N> Cycle(std::vector<int> keys, int beats) {
    std::vector<N> out;
    for (int b = 0; b < beats; ++b) out.push_back({keys[static_cast<std::size_t>(b) % keys.size()], static_cast<double>(b), 1});
    return out;
}

std::vector<std::string> Expected(const std::vector<N>& notes) {
    std::vector<std::string> out;
    for (const N& n : notes) out.push_back(std::to_string(static_cast<int>(n.start)) + ":" + std::to_string(PitchOfKey(n.key)));
    return out;
}

// A guitar strumming above the tune once took voice 1 (the highest note
// at each onset); the tune is voice 1 whole now, and the parts left out
// are named in the header, not warned of.
TEST(MidiPartChoice, TheTuneIsVoiceOneUnderAStrumAboveIt) {
    const Imported r = Import({{"Tune", 0, Tune()},
                               {"Guitar", 1, Strum({67, 72, 76}, 16)},
                               {"Bass", 2, Cycle({48, 43}, 16)},
                               {"Pad", 3, Strum({55, 59, 62}, 16, 4)},
                               {"Fill", 4, Cycle({72, 79}, 2)}});
    ASSERT_EQ(r.status, 0) << r.warnings;
    EXPECT_EQ(r.notes[0], Expected(Tune()));
    // Between the tune and the bass the pad (whose top doubles the tune
    // less often than the guitar's); its chords, taken note by note, are
    // warned of, nothing of the parts left out.
    EXPECT_EQ(r.voiceLines, (std::vector<std::string>{"# Voice 1: track 1 'Tune'.", "# Voice 2: track 4 'Pad'.",
                                                      "# Voice 3: track 3 'Bass'.",
                                                      "# Left out (--voices takes them): track 2 'Guitar', track 5 'Fill'."}));
    EXPECT_EQ(r.warnings,
              "parts.mid: warning: voice 2 (track 4 'Pad'): 32 notes dropped: a higher note of the voice starts "
              "with each, first at bar 1, beat 1\n");
}

// Parts go to voices by their roles, not in the order they start (the
// bass here a beat before the tune, once voice 1): the bass to the lowest
// voice used.
TEST(MidiPartChoice, TheBassGoesToTheLowestVoice) {
    struct Case {
        const char* what;
        std::vector<Part> parts;
        std::vector<std::string> voices;
    };
    const Case cases[] = {
        {"bass, tune and harmony",
         {{"Bass", 1, Cycle({48, 43}, 16)}, {"Tune", 0, Tune(1)}, {"Harmony", 2, Cycle({55, 59, 62, 59}, 16)}},
         {"# Voice 1: track 2 'Tune'.", "# Voice 2: track 3 'Harmony'.", "# Voice 3: track 1 'Bass'."}},
        {"bass and tune", {{"Bass", 1, Cycle({48, 43}, 16)}, {"Tune", 0, Tune(1)}},
         {"# Voice 1: track 2 'Tune'.", "# Voice 2: track 1 'Bass'."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported r = Import(c.parts);
        ASSERT_EQ(r.status, 0) << r.warnings;
        EXPECT_EQ(r.voiceLines, c.voices);
        EXPECT_EQ(r.notes[0], Expected(Tune(1)));
        EXPECT_EQ(r.warnings, "");
    }
}

// A tune handed from one part to another (a section each) stays in voice
// 1 whole: the second part takes it up where the first rests.
TEST(MidiPartChoice, ATuneHandedBetweenPartsStaysInVoiceOne) {
    const std::vector<N> tune = Tune();
    const std::vector<N> first(tune.begin(), tune.begin() + 8), second(tune.begin() + 8, tune.end());
    const Imported r = Import({{"Flute", 0, first}, {"Violin", 1, second}, {"Bass", 2, Cycle({48, 43}, 16)}});
    EXPECT_EQ(r.voiceLines, (std::vector<std::string>{"# Voice 1: track 1 'Flute'; where it rests, track 2 'Violin'.",
                                                      "# Voice 2: track 3 'Bass'."}));
    EXPECT_EQ(r.notes[0], Expected(tune));
    EXPECT_EQ(r.warnings, "");
}

// Only a part in the tune's register takes it up where it rests: a bass
// line walking on repeated notes (as stepwise as a tune, just above C3)
// that plays while the tune is silent was voice 1's first half.
TEST(MidiPartChoice, ABassWhereTheTuneRestsIsNoPartOfTheTune) {
    std::vector<N> tune;
    for (const N& n : Tune(16)) tune.push_back({n.key + 12, n.start, n.length});
    const Imported r = Import({{"Tune", 0, tune}, {"Bass", 1, Cycle({50, 50, 45, 45}, 16)}});
    ASSERT_EQ(r.status, 0) << r.warnings;
    EXPECT_EQ(r.voiceLines,
              (std::vector<std::string>{"# Voice 1: track 1 'Tune'.", "# Voice 2: track 2 'Bass'."}));
    EXPECT_EQ(r.notes[0], Expected(tune));
}

// The part between is the most independent one: a counter-melody, not the
// tune doubled an octave below, though that is as long, moves more and
// comes first.
TEST(MidiPartChoice, TheInnerVoiceIsNotTheTuneDoubled) {
    std::vector<N> doubled;
    for (const N& n : Tune()) doubled.push_back({n.key - 12, n.start, n.length});
    const Imported r = Import({{"Tune", 0, Tune()},
                               {"Doubling", 1, doubled},
                               {"Counter", 2, Cycle({55, 55, 57, 57}, 16)},
                               {"Bass", 3, Cycle({43, 38}, 16)}});
    EXPECT_EQ(r.voiceLines, (std::vector<std::string>{"# Voice 1: track 1 'Tune'.", "# Voice 2: track 3 'Counter'.",
                                                      "# Voice 3: track 4 'Bass'.",
                                                      "# Left out (--voices takes them): track 2 'Doubling'."}));
}

// Drums are never a voice unless --voices names them, however high and
// busy, in a track of their own or on channel 10 of a format 0 file.
TEST(MidiPartChoice, DrumsAreNeverChosen) {
    const std::vector<Part> parts = {
        {"Drums", 9, Cycle({81, 81, 82, 81}, 16)}, {"Tune", 0, Tune()}, {"Bass", 1, Cycle({48, 43}, 16)}};
    const Imported tracks = Import(parts);
    EXPECT_EQ(tracks.voiceLines, (std::vector<std::string>{"# Voice 1: track 2 'Tune'.", "# Voice 2: track 3 'Bass'.",
                                                           "# Left out (--voices takes them): track 1 'Drums' (drums)."}));
    EXPECT_EQ(tracks.warnings, "");
    const Imported channels = Import(parts, true);
    EXPECT_EQ(channels.voiceLines,
              (std::vector<std::string>{"# Voice 1: track 1, channel 1.", "# Voice 2: track 1, channel 2.",
                                        "# Left out (--voices takes them): track 1, channel 10 (drums)."}));
    EXPECT_EQ(channels.notes[0], Expected(Tune()));
    const Imported named = Import(parts, false, "--voices c10");
    EXPECT_EQ(named.voiceLines, (std::vector<std::string>{"# Voice 1: channel 10 (drum kit)."}));
    // Drums alone are never chosen: the error says how to take them (it
    // said "no notes to import" of a file of 48 drum notes).
    const Imported alone = Import({parts[0]}, false, "", false);
    EXPECT_EQ(alone.status, 1);
    EXPECT_EQ(alone.warnings,
              "speaker: parts.mid: no notes to import but drums (channel 10), which --voices c10 takes\n");
}

// A --voices entry that names no notes stops the import with one line
// saying where the notes are: `--voices 2,c10` on a file without channel
// 10 made one voice and said nothing of c10.
TEST(MidiPartChoice, VoicesNamingNoNotesIsAnError) {
    const std::vector<Part> parts = {{"Tune", 0, Tune()}, {"Bass", 1, Cycle({48, 43}, 16)}};
    const std::string file = "speaker: parts.mid: --voices names ";
    const struct {
        std::string voices;
        bool oneTrack;
        std::string error;
    } cases[] = {
        {"2,c10", false, "channel 10, which holds no notes; the notes are on channels 1 and 2"},
        {"c10", false, "channel 10, which holds no notes; the notes are on channels 1 and 2"},
        {"1,t3", false, "track 3, but the file has 2 tracks"},
        {"40", false, "track 40, but the file has 2 tracks"},
        {"1,c2,c3", true, "channel 3, which holds no notes; the notes are on channels 1 and 2"},
    };
    for (const auto& c : cases) {
        const Imported r = Import(parts, c.oneTrack, "--voices " + c.voices, false);
        EXPECT_EQ(r.status, 1) << c.voices;
        EXPECT_EQ(r.warnings, file + c.error + "\n") << c.voices;
        EXPECT_EQ(r.tune, "") << c.voices;
    }
    const Imported both = Import(parts, false, "--voices 2,c1");
    EXPECT_EQ(both.voiceLines, (std::vector<std::string>{"# Voice 1: track 2 'Bass'.", "# Voice 2: channel 1."}));
}

// A part that plays chords is chosen from note by note: as the bass its
// lowest note at each onset, as the melody its highest; a file of one such
// part alone is shared out among the three voices at each onset.
TEST(MidiPartChoice, APartOfChordsFallsBackToNoteByNote) {
    const Imported bass = Import({{"Tune", 0, Tune()}, {"Left hand", 1, Strum({36, 43, 48}, 16)}});
    EXPECT_EQ(bass.voiceLines, (std::vector<std::string>{"# Voice 1: track 1 'Tune'.", "# Voice 2: track 2 'Left hand'."}));
    EXPECT_EQ(bass.notes[0], Expected(Tune()));
    EXPECT_EQ(bass.notes[1], Expected(Cycle({36}, 16)));
    EXPECT_EQ(bass.warnings,
              "parts.mid: warning: voice 2 (track 2 'Left hand'): 32 notes dropped: the voice takes the lowest note "
              "of those that start together, first at bar 1, beat 1\n");

    std::vector<N> chordsUnderTune = Strum({48, 52, 55}, 16);
    for (const N& n : Tune()) chordsUnderTune.push_back({n.key + 12, n.start, n.length});
    const Imported top = Import({{"Right hand", 0, chordsUnderTune}, {"Left hand", 1, Cycle({48, 43}, 16)}});
    std::vector<N> tuneUp;
    for (const N& n : Tune()) tuneUp.push_back({n.key + 12, n.start, n.length});
    EXPECT_EQ(top.notes[0], Expected(tuneUp));
    EXPECT_EQ(top.voiceLines, (std::vector<std::string>{"# Voice 1: track 1 'Right hand'.", "# Voice 2: track 2 'Left hand'."}));

    const Imported alone = Import({{"Piano", 0, Strum({48, 52, 55}, 4)}});
    EXPECT_EQ(alone.voiceLines, (std::vector<std::string>{"# Voice 1: the highest notes.", "# Voice 2: an inner line.",
                                                          "# Voice 3: the lowest notes."}));
    EXPECT_EQ(alone.notes[2], Expected(Cycle({48}, 4)));
}

// The tune three times over (48 beats), a third below it on the beats of
// every other bar: a melody harmonised in places.
std::vector<N> HarmonisedTune() {
    std::vector<N> out;
    for (int round = 0; round < 3; ++round)
        for (const N& n : Tune(16.0 * round)) {
            out.push_back(n);
            if ((static_cast<int>(n.start) / 4) % 2 == 0) out.push_back({n.key - 4, n.start, 1});
        }
    return out;
}

// A long tune harmonised here and there carries the piece: a short counter
// line above it for two bars (one note at a time, by step) once took voice
// 1 from it, and so does no pizzicato of broken chords above it throughout.
TEST(MidiPartChoice, AHarmonisedTuneBeatsAShortLineAndBrokenChords) {
    struct Case {
        const char* what;
        Part other;
    };
    const Case cases[] = {
        {"a counter line", {"Counter", 1, {{74, 16, 1}, {76, 17, 1}, {77, 18, 1}, {79, 19, 1},
                                            {77, 20, 1}, {76, 21, 1}, {74, 22, 1}, {72, 23, 1}}}},
        {"a pizzicato", {"Pizzicato", 1, [] {
             std::vector<N> out;
             for (const N& n : Cycle({72, 76, 79, 77}, 48)) out.push_back({n.key, n.start, 0.25});
             return out;
         }()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported r = Import({{"Tune", 0, HarmonisedTune()}, c.other, {"Bass", 2, Cycle({48, 43}, 48)}});
        ASSERT_EQ(r.status, 0) << r.warnings;
        ASSERT_FALSE(r.voiceLines.empty());
        EXPECT_EQ(r.voiceLines[0], "# Voice 1: track 1 'Tune'.");
        std::vector<N> top;
        for (int round = 0; round < 3; ++round)
            for (const N& n : Tune(16.0 * round)) top.push_back(n);
        EXPECT_EQ(r.notes[0], Expected(top));
    }
}

// A harmonised tune that sounds for less than half of a strum's time (here
// four bars of a nine) is the tune still, and four two-note chords held
// above it all the while, as long and as stepwise, are no harmonised tune.
TEST(MidiPartChoice, AHarmonisedTuneBeatsChordsHeldAboveIt) {
    std::vector<N> tune;
    for (const N& n : Tune()) {
        tune.push_back(n);
        if ((static_cast<int>(n.start) / 4) % 2 == 0) tune.push_back({n.key - 4, n.start, 1});
    }
    const Imported r = Import({{"Tune", 0, tune},
                               {"Held", 1, {{76, 0, 4}, {79, 0, 4}, {77, 4, 4}, {81, 4, 4}, {76, 8, 4}, {79, 8, 4}, {74, 12, 4}, {77, 12, 4}}},
                               {"Strum", 2, Strum({48, 52, 55}, 36)}});
    ASSERT_EQ(r.status, 0) << r.warnings;
    ASSERT_FALSE(r.voiceLines.empty());
    EXPECT_EQ(r.voiceLines[0], "# Voice 1: track 1 'Tune'.");
    EXPECT_EQ(r.notes[0], Expected(Tune()));
}

}  // namespace

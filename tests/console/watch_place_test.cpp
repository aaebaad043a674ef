// Where play --watch goes on from in a new version of the tune, given the
// notes of the old and the new.
#include "console/watch_place.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "tunefile/tune_file.hpp"

namespace {

// Turns tune text into timed notes through the real reader and synth timeline, then checks those
// times and the place ContinueAt picks between two versions. Notes sets its recorder on the music
// before reading, since the notes reach it only while the tune is read. Into names a place by
// voice, note and part of the note, and gives seconds, so expected places are worked out in the
// new version's own timing.
console::TuneNotes Notes(const std::string& text) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder recorder;
    music->SetNoteObserver(&recorder);
    const tunefile::Source source("t.tune", text);
    const tunefile::Result read = tunefile::ReadTune(source, *music);
    EXPECT_TRUE(read.ok()) << text;
    // A text that names no engine is timed as Wave. The timeline and the sample rate must come
    // from the same kind, or the seconds would be wrong.
    const synth::EngineKind kind = read.engine.value_or(synth::EngineKind::Wave);
    const synth::Timeline timeline = synth::MakeTimeline(
        kind, reinterpret_cast<const std::uint8_t*>(music->score().events.data()), music::ScoreBytes);
    return console::NotesInTime(music->score(), recorder.notes(), timeline, synth::SamplesPerSecond(kind));
}

// A fraction of the way into note `index` of voice `voice` (1 to 3).
double Into(const console::TuneNotes& tune, int voice, std::size_t index, double part) {
    // Voices count from 1 and notes from 0; at() throws for a place the tune has not got.
    const console::TimedNote& n = tune.voices.at(static_cast<std::size_t>(voice - 1)).at(index);
    return n.start + part * (n.end - n.start);
}

TEST(NotesInTime, NotesAndRestsFollowEachOtherToTheEnd) {
    // In note lengths, voice 1 is 1 + 2 + 1 + 1/2 + 1 = 5.5 and voice 2 is 3 + 1 = 4.
    const console::TuneNotes tune = Notes("tick 100\n1: C*DR/ER\n2: *3R C\n");
    ASSERT_EQ(tune.voices[0].size(), 5u);
    ASSERT_EQ(tune.voices[1].size(), 2u);
    EXPECT_EQ(tune.voices[0][0].start, 0);
    for (const auto& voice : tune.voices)
        for (std::size_t i = 1; i < voice.size(); ++i) EXPECT_NEAR(voice[i].start, voice[i - 1].end, 1e-12);
    EXPECT_EQ(tune.voices[1][0].pitch, 0) << "a rest";
    EXPECT_NEAR(tune.voices[1][0].end, tune.voices[0][2].start, 1e-9) << "the rest of 3 ends where voice 1's rest starts";
    EXPECT_GT(tune.voices[0][2].end, tune.voices[0][2].start);
    // Voice 1 is the longer, so its last rest ends the tune.
    EXPECT_NEAR(tune.voices[0].back().end, tune.tuneSeconds, 1e-9);
}

// Each case: the old and new version, the place in the old (voice, note,
// part of it), and where the new goes on (voice, note, part).
struct Case {
    const char* what;
    const char* before;
    const char* after;
    int voice;
    // Counted from 0, with rests counted as notes are.
    std::size_t note;
    double part;
    int toVoice;
    std::size_t toNote;
    double toPart;
};

// In the last case the old place is 3.5 note lengths in. Followed by voice 2's unchanged rest it
// would stay at 3.5; followed by voice 1's F, now one note later, it is 4.5.
const Case Cases[] = {
    {"the same tune: the same place", "1: CDEFG\n", "1: CDEFG\n", 1, 2, 0.4, 1, 2, 0.4},
    {"the sounding note changed in pitch: that note", "1: CDEFG\n", "1: CDAFG\n", 1, 2, 0.4, 1, 2, 0.4},
    {"a later note changed: the same note", "1: CDEFG\n", "1: CDEFA\n", 1, 2, 0.5, 1, 2, 0.5},
    {"twice the tempo: the same note, at half the time", "tick 200\n1: CDEFG\n", "tick 100\n1: CDEFG\n", 1, 3, 0.3,
     1, 3, 0.3},
    {"a note inserted before: the same note, later", "1: CDEFG\n", "1: CCDEFG\n", 1, 3, 0.6, 1, 4, 0.6},
    {"a note removed before: the same note, earlier", "1: CDEFG\n", "1: CEFG\n", 1, 3, 0.2, 1, 2, 0.2},
    {"an earlier note made longer: the same note", "1: CDEFG\n", "1: C*D/EFG\n", 1, 3, 0.5, 1, 3, 0.5},
    {"voice 2 edited: voice 1 keeps the place", "1: CDEFG\n2: dCCCC\n", "1: CDEFG\n2: dCCAC\n", 2, 2, 0.5, 1, 2,
     0.5},
    {"a rest is a place too", "1: CDRFG\n", "1: CCDRFG\n", 1, 2, 0.5, 1, 3, 0.5},
    {"a note tells the place before another voice's rest", "1: CDEFG\n2: *5R\n", "1: CCDEFG\n2: *5R\n", 1, 3,
     0.5, 1, 4, 0.5},
};

// Found by GoogleTest through Case's namespace, so a failure prints the sentence.
void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ContinueAt : public testing::TestWithParam<Case> {};

TEST_P(ContinueAt, GoesOnFromTheSameMusicalPlace) {
    const Case& c = GetParam();
    const console::TuneNotes before = Notes(c.before), after = Notes(c.after);
    EXPECT_NEAR(console::ContinueAt(before, after, Into(before, c.voice, c.note, c.part)),
                Into(after, c.toVoice, c.toNote, c.toPart), 1e-9);
}

// Test names take no spaces or punctuation, so the index stands in: Case3 is the change of tempo.
INSTANTIATE_TEST_SUITE_P(Edits, ContinueAt, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

TEST(ContinueAtTime, WhereNotesWereReplacedItGoesOnAtTheSameTime) {
    // The sounding E became two notes, and nothing else is the same in count.
    const console::TuneNotes before = Notes("1: CDEFG\n"), after = Notes("1: CDABFG\n");
    // 2.7 note lengths in, which falls within the A of the new version.
    const double at = Into(before, 1, 2, 0.7);
    EXPECT_NEAR(console::ContinueAt(before, after, at), at, 1e-12);
}

TEST(ContinueAtTime, ARepeatedPlayStaysInItsPlay) {
    const console::TuneNotes before = Notes("tick 200\n1: CDEFG\n"), after = Notes("tick 100\n1: CDEFG\n");
    // Two whole plays and 1.5 notes: the count of plays is kept, and each play takes the new
    // length.
    const double at = 2 * before.tuneSeconds + Into(before, 1, 1, 0.5);
    EXPECT_NEAR(console::ContinueAt(before, after, at), 2 * after.tuneSeconds + Into(after, 1, 1, 0.5), 1e-9);
}

TEST(ContinueAtTime, ATuneCutShortGoesOnAtItsEnd) {
    const console::TuneNotes before = Notes("1: CDEFGABC\n"), after = Notes("1: CD\n");
    // 6.5 note lengths in, past a new tune of 2: the place is held at the end, not wrapped round
    // to 0.5 of a later play.
    EXPECT_NEAR(console::ContinueAt(before, after, Into(before, 1, 6, 0.5)), after.tuneSeconds, 1e-12);
}

}  // namespace

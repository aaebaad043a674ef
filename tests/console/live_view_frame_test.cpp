// The live view's frame as text, drawn without a terminal: how a lane names
// its notes, and what a tune's notation rows show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/live_view.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_source.hpp"

namespace console {
namespace {

using music::Accidental;

// The frame of a tune built from `name` (a built-in or a tune file) at
// `seconds`, on a terminal of `columns` x `rows`.
std::vector<std::string> FrameOf(const std::string& name, double seconds, int columns = 100, int rows = 30) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    std::FILE* quiet = std::fopen("/dev/null", "w");
    const tunefile::LoadedTune tune = tunefile::LoadTune(name, *music, quiet);
    std::fclose(quiet);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(music->score().events.data());
    const synth::Timeline timeline = synth::MakeTimeline(tune.engine, bytes, music::ScoreBytes);
    const double rate = synth::SamplesPerSecond(tune.engine);
    const ViewTune view = MakeViewTune(tune.name, music->score(), placed.notes(), timeline, rate,
                                       double(timeline.totalSamples) / rate, tunefile::Notation(tune));
    return FrameText(view, ViewState{seconds}, columns, rows);
}

std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& r : rows) text += r + "\n";
    return text;
}

// The row that starts with `start`, or none.
const std::string* RowStarting(const std::vector<std::string>& rows, const std::string& start) {
    for (const std::string& r : rows)
        if (r.rfind(start, 0) == 0) return &r;
    return nullptr;
}

// One voice of one pitch row: its lane is the frame's third row. Notes are
// given in columns from the playhead, one column a second.
struct Boxed {
    std::uint8_t pitch;
    Accidental accidental;
    double from, to;
};
struct LaneCase {
    const char* name;
    std::vector<Boxed> notes;
    const char* lane;  // the lane's text from two columns right of the playhead
};

std::string LaneText(const std::vector<Boxed>& notes) {
    ViewTune tune;
    tune.columnsPerSecond = 1;
    tune.tuneSeconds = tune.totalSeconds = 100;
    for (const Boxed& b : notes) tune.voices[0].push_back({b.pitch, b.from, b.to, {}, b.accidental});
    tune.lowest[0] = tune.highest[0] = notes.front().pitch;
    // At second 0 the playhead (the ruler's 'v') stands at second 0.
    const std::vector<std::string> rows = FrameText(tune, ViewState{}, 60, 6);
    const std::size_t playhead = rows.at(1).find('v');
    const std::string& lane = rows.at(2);
    return lane.size() > playhead + 2 ? lane.substr(playhead + 2) : "";
}

TEST(LiveViewFrame, NamesFitTheirBoxesAndNeverRunIntoAnother) {
    const LaneCase cases[] = {
        {"a box wide enough holds the whole name, spelled as written",
         {{47, Accidental::Flat, 2, 8}, {47, Accidental::Sharp, 9, 15}}, "Bb3=== A#3==="},
        {"a name is shortened to its letter where the whole one would touch the next box",
         {{47, Accidental::Flat, 2, 5}, {49, Accidental::None, 5, 8}}, "Bb=C4="},
        {"the last box of a row may be filled by its name", {{47, Accidental::Flat, 2, 4}}, "Bb"},
        {"a box too short for a name keeps its box", {{47, Accidental::Flat, 2, 4}, {47, Accidental::Flat, 4, 6}},
         "==Bb"},
        {"a letter alone is a name", {{49, Accidental::None, 2, 4}, {49, Accidental::None, 4, 6}}, "C=C4"},
        {"notes shorter than a column: the one drawn last keeps its cell, no name overwrites another",
         {{49, Accidental::None, 2, 2.3}, {51, Accidental::None, 2.3, 2.6}, {53, Accidental::None, 2.6, 3.6}},
         "=E"},
    };
    for (const LaneCase& c : cases) EXPECT_EQ(LaneText(c.notes), c.lane) << c.name;
}

// A tune file written with flats is shown with flats, in the lane's note
// sounding and in its boxes; a sharp stays a sharp.
TEST(LiveViewFrame, NotesAreSpelledAsTheTuneWritesThem) {
    char path[] = "/tmp/speaker-frame-XXXXXX.tune";
    const int fd = ::mkstemps(path, 5);
    ASSERT_GE(fd, 0);
    const std::string text = "tick 600\n1: d*2Bb A# Bb A#\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    const std::vector<std::string> first = FrameOf(path, 0.1), second = FrameOf(path, 2.5);
    std::remove(path);
    const std::string* lane = RowStarting(first, "1 Bb3");
    ASSERT_NE(lane, nullptr) << Joined(first);
    EXPECT_NE(lane->find("Bb3"), lane->rfind("Bb3")) << "a second Bb3 ahead\n" << Joined(first);
    EXPECT_NE(lane->find("A#3"), std::string::npos) << Joined(first);
    EXPECT_NE(RowStarting(second, "1 A#3"), nullptr) << Joined(second);
}

// A built-in tune shows the rows of its tune file that sound, each voice's
// note marked; trio's voice 2 opens with "AABb".
TEST(LiveViewFrame, ABuiltInTuneShowsItsNotation) {
    const std::vector<std::string> frame = FrameOf("trio", 1.2);
    const std::string text = Joined(frame);
    EXPECT_NE(text.find("voice 1 at 13:8   voice 2 at 14:8   voice 3 at 15:8"), std::string::npos) << text;
    const std::string* row = RowStarting(frame, "   14 |   2: AABb *3/2A");
    ASSERT_NE(row, nullptr) << text;
    const std::string& marks = *(row + 1);
    EXPECT_EQ(marks.find_first_not_of(' '), std::string("   14 |   2: AA").size()) << text;
    EXPECT_EQ(marks.substr(marks.find_first_not_of(' ')), "2") << text;
    const std::string* lane = RowStarting(frame, "  Bb2");
    EXPECT_NE(lane, nullptr) << "voice 2 sounds its B flat\n" << text;
}

}  // namespace
}  // namespace console

// A score's rhythm in base ticks and the bar it shows: the same bar on every
// engine, notes kept apart only where the placed notes say so.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "music/music.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/rhythm.hpp"
#include "tunes/tunes.hpp"

namespace {

TEST(Rhythm, RepeatedNoteStaysTwoOnlyWithThePlacedNotes) {
    auto music = std::make_unique<music::Music>();
    music::NoteRecorder placed;
    music->SetNoteObserver(&placed);
    music->Voice1("C*2GG", 5);  // C for 1 tick, then G for 2 and again for 2
    const music::Score& score = music->score();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(score.events.data());
    const synth::Timeline timeline = synth::MakeTimeline(synth::EngineKind::Wave, bytes, music::ScoreBytes);

    const synth::Rhythm kept = synth::RhythmOf(score, timeline, placed.notes());
    ASSERT_EQ(kept.notes.size(), 3u);
    EXPECT_DOUBLE_EQ(kept.notes[2].startTicks, 3);
    EXPECT_DOUBLE_EQ(kept.notes[2].ticks, 2);
    EXPECT_DOUBLE_EQ(kept.totalTicks, 5);

    const synth::Rhythm joined = synth::RhythmOf(score, timeline, {});
    ASSERT_EQ(joined.notes.size(), 2u);
    EXPECT_DOUBLE_EQ(joined.notes[1].startTicks, 1);
    EXPECT_DOUBLE_EQ(joined.notes[1].ticks, 4);
}

TEST(Rhythm, BarOfABuiltInTuneIsTheSameOnEveryEngine) {
    struct Case {
        const char* tune;
        std::optional<int> bar;
    };
    for (const Case c : {Case{"trio", 3}, Case{"duet", 3}, Case{"solo", std::nullopt}}) {
        auto music = std::make_unique<music::Music>();
        music::NoteRecorder placed;
        music->SetNoteObserver(&placed);
        tunes::FindTune(c.tune)->build(*music);
        for (const synth::EngineInfo& e : synth::Engines)
            EXPECT_EQ(synth::BarOf(music->score(), e.kind, placed.notes()), c.bar) << c.tune << " on " << e.name;
    }
}

TEST(Rhythm, InferBarFromTheNoteStarts) {
    struct Case {
        const char* what;
        int longEvery;  // a long note every this many ticks, short ones between; 1: even notes
        std::optional<int> bar;
    };
    for (const Case c : {Case{"even notes show no bar", 1, std::nullopt}, Case{"twos", 2, 2}, Case{"threes", 3, 3},
                         Case{"fours", 4, 4}}) {
        std::vector<synth::TickNote> notes;
        for (int i = 0; i < 24; ++i)
            notes.push_back({1, static_cast<std::uint8_t>(49 + i % 2), double(i), i % c.longEvery == 0 ? 1.0 : 0.5,
                             static_cast<std::uint32_t>(i), 1});
        EXPECT_EQ(synth::InferBar(notes, 24), c.bar) << c.what;
    }
    EXPECT_EQ(synth::InferBar({}, 24), std::nullopt);
}

}  // namespace

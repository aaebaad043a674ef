// How long each chord really plays: the engines' own walk (synth's timeline)
// gives the same samples, and the chords whose tick length wrapped or came
// to 0 are the ones marked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "synth/engines.hpp"
#include "synth/timeline.hpp"
#include "tests/tunefile/fixture.hpp"
#include "tunefile/played_lengths.hpp"
#include "tunes/tunes.hpp"

namespace tunefile {
namespace {

// Computes each score's lengths twice for every engine, with PlayLengths from the score and with
// MakeTimeline from its raw bytes, and wants them equal chord by chord. A failed ASSERT leaves
// only this helper, so the caller goes on to its next score.
void ExpectEngineLengths(const music::Music& m, const std::string& what) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m.score().events.data());
    for (const synth::EngineInfo& e : synth::Engines) {
        const PlayedScore played = PlayLengths(m.score(), e.kind);
        const synth::Timeline timeline = synth::MakeTimeline(e.kind, bytes, music::ScoreBytes);
        ASSERT_TRUE(played.exact) << what;
        // Must stop here on a mismatch, as the loop below indexes both lists with the same i.
        ASSERT_EQ(played.chords.size(), timeline.chords.size()) << what << " " << e.name;
        for (std::size_t i = 0; i < played.chords.size(); ++i)
            ASSERT_EQ(played.chords[i].samples, timeline.chords[i].samples) << what << " " << e.name << " chord " << i;
        EXPECT_EQ(played.totalSamples, timeline.totalSamples) << what << " " << e.name;
        EXPECT_EQ(played.samplesPerSecond, e.samplesPerSecond);
    }
}

TEST(PlayedLengths, AreTheEnginesOwn) {
    for (const tunes::Tune& t : tunes::Tunes()) {
        auto m = std::make_unique<music::Music>();
        t.build(*m);
        ExpectEngineLengths(*m, std::string(t.name));
    }
    // These add what the tunes may not reach: lengths truncated to 0, products past 16 bits, a
    // chord split by another voice's short rest, and a score with no tick row.
    for (const char* text : {"tick 100\n1: /9C/9D/9E\n", "tick 40000\n1: C*C/C C *2/3C C\n", "1: C\n2: /9/9/3R *3*9*9C\n",
                             "1: CDE\n", "tick 65535\n1: *9C/9/9C\n"})
        ExpectEngineLengths(*Read(text).music, text);
}

// The flags belong to the chord where the trouble arises: 14464 halved to 7232 is not marked,
// although the chord before it wrapped.
struct Marked {
    std::uint16_t tickLength;
    bool wrapped, zeroTooLong;
    friend bool operator==(const Marked&, const Marked&) = default;
};

// The Read and its Music may be gone before the first pass of the loop, so the body uses only
// values held in the chords themselves.
std::vector<Marked> Marks(const std::string& text, synth::EngineKind kind) {
    std::vector<Marked> marks;
    for (const PlayedChord& c : PlayLengths(Read(text).music->score(), kind).chords)
        marks.push_back({c.tickLength, c.wrapped, c.zeroTooLong});
    return marks;
}

TEST(PlayedLengths, MarkWrappedAndZeroTickLengths) {
    using synth::EngineKind;
    // 100/9 truncates to 11, then 1, then 0: only PulseSynth plays 0 longer than 1.
    EXPECT_EQ(Marks("tick 100\n1: /9C/9D/9E", EngineKind::Pulse),
              (std::vector<Marked>{{11, false, false}, {1, false, false}, {0, false, true}}));
    // The tick length still reaches 0, but WaveSynth plays that as its shortest chord, 111
    // samples, so nothing is marked.
    EXPECT_EQ(Marks("tick 100\n1: /9C/9D/9E", EngineKind::Wave),
              (std::vector<Marked>{{11, false, false}, {1, false, false}, {0, false, false}}));
    // 40000 * 2 leaves 16 bits in both engines: 80000 - 65536.
    for (const synth::EngineInfo& e : synth::Engines)
        EXPECT_EQ(Marks("tick 40000\n1: C*C/C", e.kind),
                  (std::vector<Marked>{{40000, false, false}, {14464, true, false}, {7232, false, false}}))
            << e.name;
    // Only WaveSynth's product wraps on the way to 2/3 of 40000.
    EXPECT_EQ(Marks("tick 40000\n1: C*2/3C", EngineKind::Wave),
              (std::vector<Marked>{{40000, false, false}, {4821, true, false}}));
    // PulseSynth divides the full product: 80000 / 3 truncates to 26666, where WaveSynth has only
    // 14464 left to divide.
    EXPECT_EQ(Marks("tick 40000\n1: C*2/3C", EngineKind::Pulse),
              (std::vector<Marked>{{40000, false, false}, {26666, false, false}}));
    // The written lengths, in ticks, beside them.
    const PlayedScore p = PlayLengths(Read("tick 40000\n1: C*2/3C").music->score(), EngineKind::Wave);
    // The written length stays an exact fraction, 40000 * 2/3, whatever the engine makes of it.
    EXPECT_EQ(p.chords[1].written, (music::WideRational{80000, 3}));
    EXPECT_EQ(p.chords[1].start, (music::WideRational{1, 1}));
    EXPECT_EQ(p.zeroPlaysAs, 0u);
    // No chord here has length 0, so the value follows from the engine, not the score.
    EXPECT_EQ(PlayLengths(Read("1: C").music->score(), EngineKind::Pulse).zeroPlaysAs, 65536u);
}

}  // namespace
}  // namespace tunefile

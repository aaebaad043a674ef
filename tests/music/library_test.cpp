/*
 * Drives Music through its public calls and compares the resulting events, the bytes handed to an
 * engine and the figures of the built-in tunes. Notes go in through the voice calls, SetTickLength
 * puts its event at index 0 and moves what is there back by one, and Play passes the score on
 * without altering it. Text lengths given to Voice1 and Voice2 count the terminating zero.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/music/fixture.hpp"
#include "music/invariants.hpp"
#include "tunes/tunes.hpp"

namespace music {
namespace {
using namespace testing;

// Stands in for an engine: keeps what it is handed.
struct RecordingEngine : music::Engine {
    std::vector<std::vector<std::uint8_t>> plays;
    const std::uint8_t* address = nullptr;
    void PlayScore(const std::uint8_t* score, std::uint16_t size) override {
        address = score;
        // Copies the bytes, so later edits to the score cannot change a recorded play; address
        // keeps the pointer itself for the identity check.
        plays.emplace_back(score, score + size);
    }
};

// The value goes in low byte first: 324 is 0x0144, hence 44 01. The second call overwrites the
// event at index 0 instead of inserting another.
TEST(Library, SetTickLengthWritesOneTickEvent) {
    auto m = Fresh();
    m->SetTickLength(324);
    EXPECT_EQ(Events(*m), "FE 44 01, FF 00 00");
    m->SetTickLength(280);
    EXPECT_EQ(Events(*m), "FE 18 01, FF 00 00");
}

TEST(Library, PlayHandsTheWholeArrayToTheEngine) {
    RecordingEngine engine;
    auto m = std::make_unique<Music>(engine);
    m->Play();
    ASSERT_EQ(engine.plays.size(), 1u);
    // 20001 events of 3 bytes, handed over whole even though the score is still empty.
    EXPECT_EQ(engine.plays[0].size(), 60003u);
    EXPECT_EQ(engine.plays[0][0], 0xFF);

    m->Voice1("C", 2);
    m->SetTickLength(120);
    const std::string before = Events(*m);
    m->Play();
    m->Play();
    ASSERT_EQ(engine.plays.size(), 3u);
    EXPECT_EQ(engine.address, &m->score().events[0].byte[0]);
    EXPECT_EQ(std::vector<std::uint8_t>(engine.plays[1].begin(), engine.plays[1].begin() + 9),
              (std::vector<std::uint8_t>{0xFE, 0x78, 0x00, 0x31, 0x00, 0x00, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(engine.plays[1], engine.plays[2]);
    EXPECT_EQ(Events(*m), before);
}

TEST(Library, VoiceAfterTickLengthContinuesBehindItsNotes) {
    auto m = Fresh();
    m->Voice1("C", 2);
    m->Voice2("E", 2);
    m->SetTickLength(100);
    m->Voice1("D", 2);
    EXPECT_EQ(Events(*m), "FE 64 00, 31 35 00, 33 00 00, FF 00 00");
    EXPECT_EQ(BrokenInvariant(*m), "");
}

// Voice 2 has no notes when the TickEvent goes in, so its position is still 0 and its first note
// must move to index 1 before it can split C. That step is logged as a diagnostic but does not
// count as an error.
TEST(Library, FirstNotesAfterTickLengthStepPastTheTickEvent) {
    auto m = Fresh();
    m->Voice1("CD", 3);
    m->SetTickLength(100);
    m->Voice2("/GA", 4);
    EXPECT_EQ(Events(*m), "FE 64 00, FD 01 02, 31 38 00, 31 3A 00, FD 02 01, 33 00 00, FF 00 00");
    EXPECT_EQ(BrokenInvariant(*m), "");
    ASSERT_EQ(m->diagnostics().entries().size(), 1u);
    EXPECT_EQ(m->diagnostics().entries()[0].problem, Problem::AfterTickLength);
    EXPECT_EQ(m->diagnostics().errors(), 0u);
}

struct TuneFigures {
    const char* name;
    std::uint16_t count, chords, scales, peak;
    const char* tick;
};

TEST(Library, BuiltInTunes) {
    const TuneFigures figures[] = {
        {"trio", 673, 486, 186, 695, "FE 44 01"},
        {"solo", 661, 655, 5, 661, "FE 78 00"},
        {"duet", 365, 276, 88, 365, "FE 18 01"},
    };
    for (const TuneFigures& f : figures) {
        auto m = Fresh();
        tunes::FindTune(f.name)->build(*m);
        const Score& s = m->score();
        unsigned chords = 0, scales = 0, thirdPitches = 0, secondPitches = 0;
        // Starts behind the TickEvent at 0, so chords and scales add up to count - 1: for trio 486
        // + 186 = 672.
        for (std::uint16_t i = 1; i < s.count; ++i) {
            if (IsScale(s.events[i])) { ++scales; continue; }
            ++chords;
            thirdPitches += s.events[i].byte[2] != 0;
            secondPitches += s.events[i].byte[1] != 0;
        }
        EXPECT_EQ(s.count, f.count) << f.name;
        EXPECT_EQ(chords, f.chords) << f.name;
        EXPECT_EQ(scales, f.scales) << f.name;
        EXPECT_EQ(m->peakCount(), f.peak) << f.name;
        EXPECT_EQ(Events(*m).substr(0, 8), f.tick) << f.name;
        EXPECT_EQ(BrokenInvariant(*m), "") << f.name;
        EXPECT_TRUE(m->diagnostics().entries().empty()) << f.name;
        for (std::uint8_t v = 1; v <= 3; ++v) {
            const std::string name = f.name;
            // Solo uses voice 1, duet 1 and 2, trio all three; an unused voice stays at 0.
            const bool used = v == 1 || (name != "solo" && (v == 2 || name == "trio"));
            EXPECT_EQ(m->voice(v).position, used ? s.count : 0) << f.name << " voice " << int{v};
        }
        if (std::string(f.name) != "trio") {
            EXPECT_EQ(thirdPitches, 0u) << f.name;
        }
        if (std::string(f.name) == "solo") {
            EXPECT_EQ(secondPitches, 0u);
        }
    }
}

TEST(Library, TrioOpeningLineIsOneElement) {
    // The first two chords of trio: voice 1 an octave down, voices 2 and 3 two.
    auto m = Fresh();
    tunes::BuildTrio(*m);
    EXPECT_EQ(Events(*m).substr(0, 18), "FE 44 01, 25 22 00");
}

}  // namespace
}  // namespace music

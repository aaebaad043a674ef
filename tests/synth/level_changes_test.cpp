// The level-change companion against the port-write engines: the edges that
// its level changes stand for are the engines' edges, slot for slot, over
// the built-in tunes on both engines and over random scores.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "music/music.hpp"
#include "pc/machine.hpp"
#include "synth/level_changes.hpp"
#include "tunes/tunes.hpp"

namespace {

using synth::EngineKind;
using synth::LevelChange;

// Keeps every change and the end.
class Collect final : public synth::LevelConsumer {
public:
    void Consume(std::span<const LevelChange> changes, std::uint64_t now) override {
        for (const LevelChange& c : changes) {
            EXPECT_GE(c.slot, now_) << "a change before an earlier `now`";
            EXPECT_LE(c.slot, now) << "a change after its `now`";
            changes_.push_back(c);
        }
        EXPECT_GE(now, now_);
        now_ = now;
    }
    void Finish(std::uint64_t now) override {
        end_ = now;
        ++finishes_;
    }
    std::vector<LevelChange> changes_;
    std::uint64_t now_ = 0;
    std::uint64_t end_ = 0;
    int finishes_ = 0;
};

// The edges the changes stand for, one at a time: in each run of level w,
// every engine sample rises at its start and falls w slots later.
class EdgesOfChanges {
public:
    EdgesOfChanges(const std::vector<LevelChange>& changes, std::uint64_t end, unsigned n)
        : changes_(changes), end_(end), n_(n) {}

    // The next edge before the end, or false.
    bool Next(pc::SpeakerEdge& edge) {
        for (;;) {
            if (pendingFall_) {
                pendingFall_ = false;
                edge = {fall_, 0};
                return true;
            }
            const std::uint64_t runEnd = next_ < changes_.size() ? changes_[next_].slot : end_;
            if (level_ != 0 && sample_ < runEnd) {
                edge = {sample_, 1};
                fall_ = sample_ + level_;
                pendingFall_ = true;
                sample_ += n_;
                return true;
            }
            if (next_ == changes_.size()) return false;
            level_ = changes_[next_].level;
            sample_ = changes_[next_].slot;
            ++next_;
        }
    }

private:
    const std::vector<LevelChange>& changes_;
    std::uint64_t end_;
    unsigned n_;
    std::size_t next_ = 0;
    std::uint8_t level_ = 0;
    std::uint64_t sample_ = 0;
    std::uint64_t fall_ = 0;
    bool pendingFall_ = false;
};

// Checks the engine's edges against the expected ones as they come.
class Compare final : public pc::EdgeConsumer {
public:
    explicit Compare(EdgesOfChanges& expected) : expected_(expected) {}
    void Consume(std::span<const pc::SpeakerEdge> edges, std::uint64_t) override {
        for (const pc::SpeakerEdge& e : edges) {
            ++count_;
            if (mismatches_ > 0) continue;
            pc::SpeakerEdge want{};
            if (!expected_.Next(want)) {
                ++mismatches_;
                ADD_FAILURE() << "edge " << count_ << " at slot " << e.slot << " is not among the changes' edges";
            } else if (want.slot != e.slot || want.level != e.level) {
                ++mismatches_;
                ADD_FAILURE() << "edge " << count_ << ": engine slot " << e.slot << " level " << int(e.level)
                              << ", changes slot " << want.slot << " level " << int(want.level);
            }
        }
    }
    void Finish(std::uint64_t now) override { end_ = now; }
    EdgesOfChanges& expected_;
    std::uint64_t count_ = 0;
    int mismatches_ = 0;
    std::uint64_t end_ = 0;
};

using PlayFn = std::function<void(music::Engine&)>;

// Plays `play` on both and compares; returns the number of edges.
std::uint64_t ExpectSameEdges(EngineKind kind, const PlayFn& play) {
    Collect levels;
    synth::WithLevelSynth(kind, levels, [&](auto& engine) {
        play(engine);
        engine.Finish();
    });
    EXPECT_EQ(levels.finishes_, 1);
    EdgesOfChanges expected(levels.changes_, levels.end_, synth::WritesPerSample(kind));
    Compare compare(expected);
    pc::WithMachine(kind, compare, pc::PowerOn61, [&](auto& machine) {
        play(machine.engine());
        machine.Finish();
    });
    EXPECT_EQ(compare.end_, levels.end_) << "the clocks differ at the end";
    pc::SpeakerEdge extra{};
    if (compare.mismatches_ == 0) {
        EXPECT_FALSE(expected.Next(extra)) << "changes' edge at slot " << extra.slot << " never came";
    }
    return compare.count_;
}

struct TuneCase {
    const char* tune;
    EngineKind engine;
};
void PrintTo(const TuneCase& c, std::ostream* os) { *os << c.tune << " on " << synth::Describe(c.engine).name; }

class LevelChangesOfTunes : public testing::TestWithParam<TuneCase> {};

TEST_P(LevelChangesOfTunes, GiveTheEnginesEdges) {
    const tunes::Tune& tune = *tunes::FindTune(GetParam().tune);
    const std::uint64_t edges = ExpectSameEdges(GetParam().engine, [&](music::Engine& engine) {
        auto music = std::make_unique<music::Music>(engine);
        tune.build(*music);
        music->Play();
    });
    EXPECT_GT(edges, 1'000'000u);
}

INSTANTIATE_TEST_SUITE_P(, LevelChangesOfTunes,
                         testing::Values(TuneCase{"trio", EngineKind::Wave}, TuneCase{"solo", EngineKind::Pulse},
                                         TuneCase{"duet", EngineKind::Wave}, TuneCase{"trio", EngineKind::Pulse},
                                         TuneCase{"solo", EngineKind::Wave}, TuneCase{"duet", EngineKind::Pulse}),
                         [](const testing::TestParamInfo<TuneCase>& info) {
                             return std::string(info.param.tune) + "_" +
                                    std::string(synth::Describe(info.param.engine).name);
                         });

// A random score: chords of any pitch bytes (rests, high bytes that the
// engines mask), tick lengths and scale events, stray bytes, and the end.
std::vector<std::uint8_t> RandomScore(std::minstd_rand& rng) {
    std::vector<std::uint8_t> bytes;
    const auto byte = [&](unsigned below) { return static_cast<std::uint8_t>(rng() % below); };
    const int events = 5 + static_cast<int>(rng() % 40);
    for (int i = 0; i < events; ++i) {
        const auto kind = static_cast<unsigned>(rng() % 10);
        if (kind == 0) {
            // Short tick lengths mostly, now and then a long one.
            const auto tick = static_cast<unsigned>(rng() % 8 == 0 ? rng() % 2000 : 1 + rng() % 60);
            bytes.insert(bytes.end(), {0xFE, static_cast<std::uint8_t>(tick & 0xFF), static_cast<std::uint8_t>(tick >> 8)});
        } else if (kind == 1) {
            bytes.insert(bytes.end(), {0xFD, static_cast<std::uint8_t>(1 + byte(4)), static_cast<std::uint8_t>(1 + byte(4))});
        } else if (kind == 2 && rng() % 4 == 0) {
            bytes.push_back(static_cast<std::uint8_t>(0x40 + byte(0xBC)));  // a stray byte
        } else {
            const auto pitch = [&] { return rng() % 5 == 0 ? std::uint8_t{0} : byte(rng() % 6 == 0 ? 256 : 64); };
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(byte(0x40)), pitch(), pitch()});
            bytes[bytes.size() - 3] = pitch() & 0x3F;
        }
    }
    bytes.insert(bytes.end(), {0xFF, 0, 0});
    return bytes;
}

class LevelChangesOfRandomScores : public testing::TestWithParam<EngineKind> {};

TEST_P(LevelChangesOfRandomScores, GiveTheEnginesEdges) {
    std::minstd_rand rng(20261224);
    for (int round = 0; round < 40; ++round) {
        // One to three plays on the same engine: phases carry over, and the
        // wave engine's clearing write moves the sample grid by a slot.
        std::vector<std::vector<std::uint8_t>> plays(1 + rng() % 3);
        for (auto& p : plays) p = RandomScore(rng);
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameEdges(GetParam(), [&](music::Engine& engine) {
            for (const auto& p : plays) engine.PlayScore(p.data(), static_cast<std::uint16_t>(p.size()));
        });
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(, LevelChangesOfRandomScores, testing::Values(EngineKind::Wave, EngineKind::Pulse),
                         [](const testing::TestParamInfo<EngineKind>& info) {
                             return std::string(synth::Describe(info.param).name);
                         });

// Every increment a voice can have, from every kind of phase: the flips
// found by the incremental step are those of stepping the phase.
TEST(VoiceFlips, FollowTheSteppedPhase) {
    std::minstd_rand rng(7);
    for (int round = 0; round < 3000; ++round) {
        const auto phase = static_cast<std::uint16_t>(rng());
        const auto increment = static_cast<std::uint16_t>(round < 64 ? synth::PulseIncrements[static_cast<std::size_t>(round % 64)] : rng());
        synth::VoiceFlips flips(phase, increment);
        std::uint16_t ph = phase;
        std::uint8_t bit = 0;
        for (std::uint64_t n = 0; n < 3000; ++n) {
            ph = static_cast<std::uint16_t>(ph + increment);
            const auto now = static_cast<std::uint8_t>(ph >> 15);
            if (n == 0) {
                ASSERT_EQ(flips.bit(), now) << "phase " << phase << " increment " << increment;
            } else if (now != bit) {
                ASSERT_EQ(flips.next(), n) << "phase " << phase << " increment " << increment;
                flips.Flip();
            } else {
                ASSERT_GT(flips.next(), n) << "phase " << phase << " increment " << increment;
            }
            bit = now;
        }
    }
}

}  // namespace

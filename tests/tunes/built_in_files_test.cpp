// Each tune file builds exactly the score its built-in program builds.
#include <gtest/gtest.h>

#include <cstring>

#include "tunefile/tune_file.hpp"
#include "tests/tunefile/fixture.hpp"
#include "music/invariants.hpp"
#include "tunes/tunes.hpp"

namespace tunefile {
namespace {

TEST(BuiltInFiles, BuildByteIdenticalScores) {
    for (const tunes::Tune& tune : tunes::Tunes()) {
        SCOPED_TRACE(std::string(tune.name));
        auto program = std::make_unique<music::Music>();
        tune.build(*program);
        auto fromFile = std::make_unique<music::Music>();
        const FileTune file =
            ReadTuneFile(std::string(SPEAKER_SOURCE_DIR) + "/tunes/" + std::string(tune.name) + ".tune", *fromFile);

        EXPECT_TRUE(file.result.diagnostics.empty()) << Line(file.result.diagnostics.front());
        EXPECT_EQ(file.result.engine, tune.engine);
        EXPECT_EQ(file.result.tickLength, tune.tickLength);
        // The whole event array, beyond the EndEvent too, and every voice.
        EXPECT_EQ(fromFile->score().count, program->score().count);
        EXPECT_EQ(std::memcmp(fromFile->score().events.data(), program->score().events.data(), music::ScoreBytes), 0);
        for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
            const music::VoiceState &a = fromFile->voice(v), &b = program->voice(v);
            EXPECT_EQ(a.position, b.position);
            EXPECT_EQ(a.duration, b.duration);
            EXPECT_EQ(a.chordLength, b.chordLength);
            EXPECT_EQ(a.octave, b.octave);
            EXPECT_EQ(a.lastPitchClass, b.lastPitchClass);
        }
        EXPECT_EQ(music::BrokenInvariant(*fromFile), "");
        // The table carries the same file, byte for byte, for the notation
        // a view shows.
        EXPECT_EQ(tune.file, file.source.text());
    }
}

}  // namespace
}  // namespace tunefile

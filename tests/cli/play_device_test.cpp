// What speaker play hands the sound device, read back through SDL's disk
// driver (each buffer the device takes, written to a file as it plays): the
// render's samples exactly, to the last, before the device is closed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Scratch;
using cli_test::Speaker;
namespace fs = std::filesystem;

std::vector<float> Floats(const fs::path& path) {
    const std::string bytes = cli_test::Slurp(path);
    std::vector<float> x(bytes.size() / sizeof(float));
    std::memcpy(x.data(), bytes.data(), x.size() * sizeof(float));
    return x;
}

std::size_t FirstSound(const std::vector<float>& x) {
    std::size_t i = 0;
    while (i < x.size() && x[i] == 0.0f) ++i;
    return i;
}

struct Case {
    const char* name;
    const char* args;
};

class PlayedToTheEnd : public testing::TestWithParam<Case> {};

// The device plays silence before the start and after the end; between, the
// played samples are the render's, every one of them.
TEST_P(PlayedToTheEnd, TheDeviceTakesEveryRenderedSample) {
    const fs::path dir = Scratch();
    cli_test::Write(dir / "held.tune", "engine pulse\ntick 120\n1: *2A\n");  // one note, sounding to the end
    const std::string args = GetParam().args;
    const cli_test::Outcome played = Speaker("play " + args + " -q", dir,
                                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.f32");
    if (played.status == 69) GTEST_SKIP() << "no disk driver in this SDL: " << played.err;
    ASSERT_EQ(played.status, 0) << played.err;
    ASSERT_EQ(Speaker("render " + args + " --float --format raw -o rendered.f32 -q", dir).status, 0);
    const std::vector<float> device = Floats(dir / "played.f32"), render = Floats(dir / "rendered.f32");
    const std::size_t from = FirstSound(device), start = FirstSound(render);
    ASSERT_LT(start, render.size());
    const std::size_t length = render.size() - start;
    ASSERT_GE(device.size() - from, length) << "the device closed before the end";
    std::size_t same = 0;
    while (same < length && device[from + same] == render[start + same]) ++same;
    EXPECT_EQ(same, length) << "samples as rendered, of " << length;
    for (std::size_t i = from + length; i < device.size(); ++i)
        ASSERT_EQ(device[i], 0.0f) << "sound after the end, at sample " << i - from;
}

INSTANTIATE_TEST_SUITE_P(Tunes, PlayedToTheEnd,
                         testing::Values(Case{"NoteHeldToTheTunesEnd", "held.tune"},
                                         Case{"WaveEngineToAnEndTime", "trio --end-time 0.5"},
                                         Case{"FromAStartTime", "solo --start-time 1 --end-time 1.4"}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

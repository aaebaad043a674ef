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

// The samples that are not exactly silent: where the machine is busy the
// device may be fed silence while the sound waits (an underrun), which
// delays the rest but loses none of it.
std::vector<float> Sounding(const std::vector<float>& x) {
    std::vector<float> out;
    for (float v : x)
        if (v != 0.0f) out.push_back(v);
    return out;
}

struct Case {
    const char* name;
    const char* args;
};

class PlayedToTheEnd : public testing::TestWithParam<Case> {};

// The device plays silence before the start and after the end; between, the
// sounding samples are the render's, every one of them, in order.
TEST_P(PlayedToTheEnd, TheDeviceTakesEveryRenderedSample) {
    const fs::path dir = Scratch();
    cli_test::Write(dir / "held.tune", "engine pulse\ntick 120\n1: *2A\n");  // one note, sounding to the end
    const std::string args = GetParam().args;
    const cli_test::Outcome played = Speaker("play " + args + " -q", dir,
                                             "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.f32");
    if (played.status == 69) GTEST_SKIP() << "no disk driver in this SDL: " << played.err;
    ASSERT_EQ(played.status, 0) << played.err;
    ASSERT_EQ(Speaker("render " + args + " --float --format raw -o rendered.f32 -q", dir).status, 0);
    const std::vector<float> device = Sounding(Floats(dir / "played.f32"));
    const std::vector<float> render = Sounding(Floats(dir / "rendered.f32"));
    ASSERT_FALSE(render.empty());
    ASSERT_GE(device.size(), render.size()) << "the device closed before the end";
    std::size_t same = 0;
    while (same < render.size() && device[same] == render[same]) ++same;
    EXPECT_EQ(same, render.size()) << "samples as rendered, of " << render.size();
    EXPECT_EQ(device.size(), render.size()) << "sound after the end";
}

INSTANTIATE_TEST_SUITE_P(Tunes, PlayedToTheEnd,
                         testing::Values(Case{"NoteHeldToTheTunesEnd", "held.tune"},
                                         Case{"WaveEngineToAnEndTime", "trio --end-time 0.5"},
                                         Case{"FromAStartTime", "solo --start-time 1 --end-time 1.4"},
                                         Case{"ALoopedSection", "solo --start-time 1 --end-time 1.4 --repeat 3"},
                                         Case{"ALoopedSectionsFade", "solo --start-time 1 --end-time 1.4 --repeat 3 --fade 0.3"}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace

// Each command maps only the shared libraries it uses: SDL2 for the sound
// device, libsndfile for sound files, cairo for pictures. What the dynamic
// loader reports (glibc's LD_DEBUG=files) names every library it maps,
// linked or opened later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Scratch;
using cli_test::Speaker;

struct LoadCase {
    const char* name;
    const char* args;
    std::vector<const char*> loaded;      // sonames the command maps
    std::vector<const char*> notLoaded;   // and those it must not
};

class Libraries : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Libraries, ACommandMapsOnlyWhatItUses) {
    const LoadCase& c = GetParam();
    const auto dir = Scratch();
    const auto o = Speaker(c.args, dir, "SDL_AUDIODRIVER=dummy LD_DEBUG=files");
    ASSERT_EQ(o.status, 0) << o.err.substr(o.err.size() > 2000 ? o.err.size() - 2000 : 0);
    for (const char* soname : c.loaded)
        EXPECT_NE(o.err.find(std::string("file=") + soname + " "), std::string::npos) << soname;
    for (const char* soname : c.notLoaded)
        EXPECT_EQ(o.err.find(std::string("file=") + soname + " "), std::string::npos) << soname;
}

constexpr const char* Sdl = "libSDL2-2.0.so.0";
constexpr const char* Sndfile = "libsndfile.so.1";
constexpr const char* Cairo = "libcairo.so.2";

INSTANTIATE_TEST_SUITE_P(
    Commands, Libraries,
    ::testing::Values(LoadCase{"check", "check trio", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"score", "score solo", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"info", "info duet", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"help", "render --help", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"render_raw", "render trio --end-time 1 -o t.raw", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"render_wav", "render trio --end-time 1 -o t.wav", {Sndfile}, {Sdl, Cairo}},
                      LoadCase{"export_midi", "export trio -o t.mid", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"export_dos", "export trio -o T.COM", {}, {Sdl, Sndfile, Cairo}},
                      LoadCase{"export_picture", "export trio -o t.svg", {Cairo}, {Sdl, Sndfile}},
                      // (SDL's PulseAudio driver maps libsndfile itself.)
                      LoadCase{"play", "play trio --end-time 0.2", {Sdl}, {Cairo}},
                      LoadCase{"version", "--version", {Sdl, Sndfile}, {Cairo}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

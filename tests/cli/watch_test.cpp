// speaker render --watch as a user meets it: a file saved again and again,
// well and badly, then Ctrl-C.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/cli/running_speaker.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits up to five seconds for standard error to hold `text` `times` times.
bool Says(const Running& speaker, const std::string& text, int times = 1) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        const std::string err = speaker.Err();
        int n = 0;
        for (std::size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++n;
        if (n >= times) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// An editor's save: the new text written beside the file, then renamed over it.
void Save(const fs::path& tune, const std::string& text) {
    Write(tune.string() + ".swp", text);
    fs::rename(tune.string() + ".swp", tune);
}

TEST(RenderWatch, RendersEachGoodSaveKeepsTheFileThroughBadOnesAndEndsOnCtrlC) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "tick 200\n1: CDEFG\n");
    Running speaker({"render", "a.tune", "--watch", "-o", "a.wav"}, dir);
    ASSERT_TRUE(Says(speaker, "watching for saves")) << speaker.Err();
    const auto first = fs::file_size(dir / "a.wav");

    Save(dir / "a.tune", "tick 200\n1: CDEFGAB\n");
    ASSERT_TRUE(Says(speaker, "speaker: wrote a.wav", 2)) << speaker.Err();
    const auto longer = fs::file_size(dir / "a.wav");
    EXPECT_GT(longer, first);

    Write(dir / "a.tune", "tick 200\n1: CDx\n");  // written in place
    EXPECT_TRUE(Says(speaker, "a.tune:2:6: error: 'x' is not part of the notation")) << speaker.Err();
    EXPECT_TRUE(Says(speaker, "speaker: a.tune: 1 error; a.wav is left as it was")) << speaker.Err();
    EXPECT_EQ(fs::file_size(dir / "a.wav"), longer);

    fs::remove(dir / "a.tune");
    EXPECT_TRUE(Says(speaker, "a.tune:1:1: error: cannot open the file")) << speaker.Err();
    Save(dir / "a.tune", "tick 200\n1: C\n");
    ASSERT_TRUE(Says(speaker, "speaker: wrote a.wav", 3)) << speaker.Err();
    EXPECT_LT(fs::file_size(dir / "a.wav"), first);

    ::kill(speaker.pid(), SIGINT);
    const Outcome o = speaker.Wait();
    EXPECT_EQ(o.status, 130) << o.err;
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string()[0] != '.', true) << "left " << entry.path();
}

TEST(RenderWatch, ATuneWithErrorsAtFirstWaitsForItsSave) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "1: CDx\n");
    Running speaker({"render", "a.tune", "--watch", "-q"}, dir);
    ASSERT_TRUE(Says(speaker, "speaker: a.tune: 1 error\n")) << speaker.Err();
    Save(dir / "a.tune", "1: CD\n");
    for (int i = 0; i < 100 && !fs::exists(dir / "a.wav"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(dir / "a.wav"));
    ::kill(speaker.pid(), SIGTERM);
    EXPECT_EQ(speaker.Wait().status, 128 + SIGTERM);
}

TEST(Watch, TakesTuneFilesOnly) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "1: CD\n");
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"render solo --watch", "speaker: --watch: solo is a built-in tune: give a tune file to watch (solo.tune in tunes/ is its text)"},
        {"render - --watch", "speaker: --watch: standard input is read once: give a tune file to watch"},
        {"render a.tune --watch -o -", "speaker: --watch renders again at each save: give -o a file name, not -"},
        {"play trio --watch", "speaker: --watch: trio is a built-in tune: give a tune file to watch (trio.tune in tunes/ is its text)"},
        {"render no/a.tune --watch", "speaker: --watch: cannot watch the folder no of no/a.tune: No such file or directory"},
    };
    for (const auto& c : cases) {
        const Outcome o = Speaker(c.args, dir, "SDL_AUDIODRIVER=dummy", "/dev/null");
        EXPECT_EQ(o.status, 1) << c.args;
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.says) << c.args;
    }
}

}  // namespace
}  // namespace cli_test

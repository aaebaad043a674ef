// speaker render --watch as a user meets it: a file saved again and again,
// well and badly, then Ctrl-C.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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
    EXPECT_TRUE(Says(speaker, "speaker: a.tune is gone; a.wav is left as it was\n")) << speaker.Err();
    Save(dir / "a.tune", "tick 200\n1: C\n");
    ASSERT_TRUE(Says(speaker, "speaker: wrote a.wav", 3)) << speaker.Err();
    EXPECT_LT(fs::file_size(dir / "a.wav"), first);

    speaker.Signal(SIGINT);
    const Outcome o = speaker.Wait();
    EXPECT_EQ(o.status, 130) << o.err;
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string()[0] != '.', true) << "left " << entry.path();
}

// What the progress line shows now: the text after its last redraw.
std::string LineNow(const Running& speaker) {
    const std::string err = speaker.Err();
    return err.substr(err.rfind('\r') + 1);
}

bool LineShows(const Running& speaker, const std::string& text) {
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
        if (LineNow(speaker).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

struct Loss {
    const char* what;
    std::function<void(const fs::path& folder)> lose;
    const char* says;
};

// A watched file that stops being one (or its folder) is one line, and the
// last good version plays on; a good file in its place then plays. Run as
// an ordinary user, for whom a file's mode counts.
TEST(PlayWatch, AFileThatCannotBeReadIsOneLineAndTheLastGoodVersionPlaysOn) {
    const Loss losses[] = {
        {"removed", [](const fs::path& d) { fs::remove(d / "a.tune"); },
         "speaker: d/a.tune is gone; the last good version plays on\n"},
        {"replaced by a folder",
         [](const fs::path& d) {
             fs::remove(d / "a.tune");
             fs::create_directory(d / "a.tune");
         },
         "speaker: d/a.tune is a folder now; the last good version plays on\n"},
        {"made unreadable", [](const fs::path& d) { ::chmod((d / "a.tune").c_str(), 0); },
         "speaker: d/a.tune cannot be read: Permission denied; the last good version plays on\n"},
        {"its folder removed", [](const fs::path& d) { fs::remove_all(d); },
         "speaker: the folder d of d/a.tune is gone; the last good version plays on\n"},
    };
    const bool root = ::geteuid() == 0;
    for (const Loss& loss : losses) {
        const fs::path dir = Scratch(), folder = dir / "d";
        fs::create_directory(folder);
        Write(folder / "a.tune", "tick 400\n1: CCCCCCCCCCCCCCCCCCCCCCCC\n");
        Running speaker({"play", "d/a.tune", "--watch", "--progress"}, dir, [root] {
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(121);
        });
        if (!LineShows(speaker, "C4")) {
            const Outcome o = speaker.Wait();
            if (root && (o.status == 121 || o.status == 127)) GTEST_SKIP() << "nobody cannot run the build's speaker here";
            FAIL() << loss.what << ": " << o.err;
        }
        loss.lose(folder);
        ASSERT_TRUE(Says(speaker, loss.says)) << loss.what << ": " << speaker.Err();
        std::this_thread::sleep_for(300ms);
        const std::string err = speaker.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << loss.what << ": one line\n" << err;
        EXPECT_NE(LineNow(speaker).find("C4"), std::string::npos) << loss.what << ": the last good version";
        ASSERT_FALSE(speaker.Ended()) << loss.what;

        fs::create_directory(folder);
        fs::remove(folder / "a.tune");  // the folder in its place
        Save(folder / "a.tune", "tick 400\n1: EEEEEEEEEEEEEEEEEEEEEEEE\n");
        EXPECT_TRUE(LineShows(speaker, "E4")) << loss.what << ": the good file back plays\n" << speaker.Err();
        speaker.Signal(SIGINT);
        EXPECT_EQ(speaker.Wait().status, 130) << loss.what;
    }
}

// Where the progress line says the sound is, in seconds.
double LineSeconds(const Running& speaker) {
    unsigned m = 0;
    double s = 0;
    const std::string line = LineNow(speaker);
    return std::sscanf(line.c_str() + std::min(line.size(), line.find(' ')), " %u:%lf /", &m, &s) == 2 ? m * 60 + s : 0;
}

// An editor that renames the old file away and writes the new one slowly
// (a disk's sync between them, a large tune): the file read halfway would
// be a shorter good version, or an empty one, or none. Nothing is taken
// until it is whole: no line, and the play goes on from where it was.
TEST(PlayWatch, AHalfWrittenSaveIsNoVersion) {
    const fs::path dir = Scratch();
    const fs::path tune = dir / "a.tune";
    Write(tune, "tick 200\n1: CCCCCCCCCCCCCCCCCCCCCCCC\n");
    Running speaker({"play", "a.tune", "--watch", "--progress"}, dir, [] { ::setenv("SDL_AUDIODRIVER", "dummy", 1); });
    ASSERT_TRUE(LineShows(speaker, "C4")) << speaker.Err();
    for (auto end = std::chrono::steady_clock::now() + 5s;
         LineSeconds(speaker) < 1.6 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    fs::rename(tune, tune.string() + "~");
    const int fd = ::open(tune.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string first = "tick 200\n1: EEEE", rest = "EEEEEEEEEEEEEEEEEEEE\n";  // four notes: 1.2 s
    ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    std::this_thread::sleep_for(400ms);
    ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(fd);
    fs::remove(tune.string() + "~");
    EXPECT_TRUE(LineShows(speaker, "E4")) << speaker.Err();
    EXPECT_GE(LineSeconds(speaker), 1.6) << "the play went on from where it was";
    const std::string err = speaker.Err();
    ASSERT_FALSE(speaker.Ended()) << err;
    EXPECT_EQ(err.find('\n'), std::string::npos) << "no line for the half-written file\n" << err;
    speaker.Signal(SIGINT);
    EXPECT_EQ(speaker.Wait().status, 130);
}

// -o FOLDER/ is a folder made where it is not there: removed between two
// saves, it is made again for the next.
TEST(RenderWatch, AnOutputFolderRemovedIsMadeAgain) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "tick 200\n1: CDEFG\n");
    Running speaker({"render", "a.tune", "--watch", "-o", "out/"}, dir);
    ASSERT_TRUE(Says(speaker, "watching for saves")) << speaker.Err();
    ASSERT_TRUE(fs::exists(dir / "out/a.wav"));
    fs::remove_all(dir / "out");
    Save(dir / "a.tune", "tick 200\n1: CDEFGAB\n");
    EXPECT_TRUE(Says(speaker, "speaker: wrote out/a.wav", 2)) << speaker.Err();
    EXPECT_TRUE(fs::exists(dir / "out/a.wav"));
    ASSERT_FALSE(speaker.Ended()) << speaker.Err();
    speaker.Signal(SIGINT);
    EXPECT_EQ(speaker.Wait().status, 130);
}

// A tune named through a symbolic link to a file in another folder: the
// editor writes the file there, through the link or beside it.
TEST(PlayWatch, ATuneThroughASymbolicLinkIsSeenSaved) {
    const fs::path dir = Scratch();
    fs::create_directory(dir / "real");
    Write(dir / "real/a.tune", "tick 200\n1: CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n");
    fs::create_symlink("real/a.tune", dir / "link.tune");
    Running speaker({"play", "link.tune", "--watch", "--progress"}, dir, [] { ::setenv("SDL_AUDIODRIVER", "dummy", 1); });
    ASSERT_TRUE(LineShows(speaker, "C4")) << speaker.Err();
    Write(dir / "link.tune", "tick 200\n1: EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n");  // in place, through the link
    EXPECT_TRUE(LineShows(speaker, "E4")) << speaker.Err();
    Save(dir / "real/a.tune", "tick 200\n1: GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG\n");  // renamed over, beside it
    EXPECT_TRUE(LineShows(speaker, "G4")) << speaker.Err();
    ASSERT_FALSE(speaker.Ended()) << speaker.Err();
    speaker.Signal(SIGINT);
    EXPECT_EQ(speaker.Wait().status, 130);
}

// As render's, play's tune with errors at the start waits for its next
// good save, which then plays; Ctrl-C ends the wait.
TEST(PlayWatch, ATuneWithErrorsAtFirstWaitsForAGoodSave) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "tick 200\n1: CDx\n");
    Running speaker({"play", "a.tune", "--watch", "--progress"}, dir, [] { ::setenv("SDL_AUDIODRIVER", "dummy", 1); });
    ASSERT_TRUE(Says(speaker, "a.tune:2:6: error: 'x' is not part of the notation")) << speaker.Err();
    ASSERT_TRUE(Says(speaker, "speaker: a.tune: 1 error; waiting for a good save (Ctrl-C ends)\n")) << speaker.Err();
    Write(dir / "a.tune", "tick 200\n1: CDy\n");
    ASSERT_TRUE(Says(speaker, "speaker: a.tune: 1 error; waiting for a good save", 2)) << speaker.Err();
    Save(dir / "a.tune", "tick 200\n1: EEEEEEEEEEEEEEEEEEEEEEEEEEEEEEEE\n");
    EXPECT_TRUE(LineShows(speaker, "E4")) << speaker.Err();
    ASSERT_FALSE(speaker.Ended()) << speaker.Err();
    speaker.Signal(SIGINT);
    EXPECT_EQ(speaker.Wait().status, 130);

    Write(dir / "a.tune", "tick 200\n1: CDx\n");
    Running waiting({"play", "a.tune", "--watch"}, dir, [] { ::setenv("SDL_AUDIODRIVER", "dummy", 1); });
    ASSERT_TRUE(Says(waiting, "waiting for a good save")) << waiting.Err();
    ASSERT_FALSE(waiting.Ended()) << waiting.Err();
    waiting.Signal(SIGINT);
    EXPECT_EQ(waiting.Wait().status, 130);
}

TEST(RenderWatch, ATuneWithErrorsAtFirstWaitsForItsSave) {
    const fs::path dir = Scratch();
    Write(dir / "a.tune", "1: CDx\n");
    Running speaker({"render", "a.tune", "--watch", "-q"}, dir);
    ASSERT_TRUE(Says(speaker, "speaker: a.tune: 1 error\n")) << speaker.Err();
    Save(dir / "a.tune", "1: CD\n");
    for (int i = 0; i < 100 && !fs::exists(dir / "a.wav"); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(fs::exists(dir / "a.wav"));
    speaker.Signal(SIGTERM);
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

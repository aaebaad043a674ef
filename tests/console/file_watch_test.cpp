// The saves FileWatch sees: the usual editors' ways of writing a file, and
// the ways a file stops being one, each once; nothing for other names.
#include "console/file_watch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <thread>

#include "console/stop_signal.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Watch : public support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        tune_ = dir_ / "song.tune";
        Put(tune_, "1: CDE\n");
    }
    static void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Whether a change comes within `limit`.
    static bool ChangeWithin(console::FileWatch& watch, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        console::FileWatch* const watches[] = {&watch};
        // Woken at the limit by a change of a name of its own.
        std::jthread timer([&](std::stop_token stop) {
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
            if (!stop.stop_requested()) Put(watch.path() + ".tick", "");
        });
        return console::WaitForChange(watches, [&] { return std::chrono::steady_clock::now() >= end; }).has_value();
    }
    fs::path tune_;
};

struct Save {
    const char* what;
    std::function<void(const fs::path&)> save;
    bool change = true;
};

const Save Saves[] = {
    {"written in place", [](const fs::path& p) { std::ofstream(p, std::ios::binary) << "1: CDEF\n"; }},
    {"written to a new file and renamed over it",
     [](const fs::path& p) {
         std::ofstream(p.string() + ".swp", std::ios::binary) << "1: CDEF\n";
         fs::rename(p.string() + ".swp", p);
     }},
    {"removed", [](const fs::path& p) { fs::remove(p); }},
    {"made unreadable", [](const fs::path& p) { ::chmod(p.c_str(), 0); }, false},
    {"touched", [](const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now()); }, false},
    {"saved with the same bytes",
     [](const fs::path& p) {
         std::ofstream(p.string() + ".swp", std::ios::binary) << "1: CDE\n";
         fs::rename(p.string() + ".swp", p);
     },
     false},
    {"replaced by a folder",
     [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
     }},
    {"removed and written again",
     [](const fs::path& p) {
         fs::remove(p);
         std::ofstream(p, std::ios::binary) << "1: CDEF\n";
     }},
};

void PrintTo(const Save& s, std::ostream* out) { *out << s.what; }

class Saved : public Watch, public testing::WithParamInterface<Save> {};

TEST_P(Saved, IsOneChangeWhereTheBytesAreNotWhatTheyWere) {
    console::FileWatch watch(tune_.string());
    GetParam().save(tune_);
    // Whoever may read anything reads it still.
    const bool unreadable = ::access(tune_.c_str(), R_OK) != 0 || fs::is_directory(tune_) || !fs::exists(tune_);
    if (GetParam().change || unreadable) {
        EXPECT_TRUE(ChangeWithin(watch, 2s));
        EXPECT_FALSE(ChangeWithin(watch, 100ms)) << "the burst of events is one change";
    } else {
        EXPECT_FALSE(ChangeWithin(watch, 150ms));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, Saved, testing::ValuesIn(Saves),
                         [](const testing::TestParamInfo<Save>& info) { return "Way" + std::to_string(info.index); });

TEST_F(Watch, OtherNamesInTheFolderAreNoChange) {
    console::FileWatch watch(tune_.string());
    Put(dir_ / "other.tune", "1: C\n");
    Put(dir_ / "song.tune~", "1: C\n");
    fs::rename(dir_ / "other.tune", dir_ / "third.tune");
    EXPECT_FALSE(ChangeWithin(watch, 150ms));
}

// A file far larger than any tune is read only as far as the tune reader
// would, which refuses it: what lies beyond is never held in memory, and
// so no change.
TEST_F(Watch, AnOversizedFileIsReadOnlyAsFarAsATuneIs) {
    fs::resize_file(tune_, 256u << 20);  // sparse
    console::FileWatch watch(tune_.string());
    {
        std::fstream end(tune_, std::ios::in | std::ios::out | std::ios::binary);
        end.seekp(-1, std::ios::end);
        end.put('x');
    }
    EXPECT_FALSE(ChangeWithin(watch, 150ms));
}

TEST_F(Watch, ARelativeNameIsInTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_);
    console::FileWatch watch("song.tune");
    fs::current_path(before);
    Put(tune_, "1: G\n");
    EXPECT_TRUE(ChangeWithin(watch, 2s));
}

// The folder removed, or renamed away, is one change; the file found in a
// folder of that name later is the next, and the watch goes on there.
TEST_F(Watch, AFolderGoneIsOneChangeAndAFileInItsReturnIsTheNext) {
    const std::function<void(const fs::path&)> ways[] = {
        [](const fs::path& d) { fs::remove_all(d); },
        [](const fs::path& d) { fs::rename(d, d.string() + ".old"); },
    };
    for (const auto& lose : ways) {
        const fs::path folder = dir_ / "sub";
        fs::remove_all(folder);
        fs::remove_all(folder.string() + ".old");
        fs::create_directory(folder);
        Put(folder / "song.tune", "1: CDE\n");
        console::FileWatch watch((folder / "song.tune").string());
        lose(folder);
        ASSERT_TRUE(ChangeWithin(watch, 2s));
        EXPECT_TRUE(watch.folderGone());
        EXPECT_FALSE(ChangeWithin(watch, 250ms)) << "said once, while it is gone";
        fs::create_directory(folder);
        EXPECT_FALSE(ChangeWithin(watch, 250ms)) << "the folder back without the file";
        Put(folder / "song.tune", "1: G\n");
        ASSERT_TRUE(ChangeWithin(watch, 2s));
        EXPECT_FALSE(watch.folderGone());
        EXPECT_EQ(watch.error(), 0);
        Put(folder / "song.tune", "1: A\n");
        EXPECT_TRUE(ChangeWithin(watch, 2s)) << "watched there again";
    }
}

TEST_F(Watch, AFolderThatIsNotThereIsAnErrorInOneLine) {
    try {
        console::FileWatch watch((dir_ / "no" / "song.tune").string());
        FAIL() << "watched";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("/no"), std::string::npos) << e.what();
    }
}

// The wait sleeps until something comes: a Ctrl-C must wake it, in
// whichever thread the signal lands.
TEST_F(Watch, AStopSignalEndsTheWait) {
    console::FileWatch watch(tune_.string());
    console::FileWatch* const watches[] = {&watch};
    const console::StopOnSignal stop(nullptr);
    std::jthread sender([] {
        std::this_thread::sleep_for(100ms);
        ::kill(::getpid(), SIGINT);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(console::WaitForChange(watches, [] { return console::StopOnSignal::Signalled(); }));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace

#pragma once
// Runs the built speaker binary as a user does, through the shell, and
// catches what it prints and how it ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace cli_test {

inline const std::string Binary = SPEAKER_BINARY;
inline const std::string Tunes = SPEAKER_SOURCE_DIR "/tunes/";

struct Outcome {
    int status;  // the exit status; 128 + N for death by signal N, as a shell shows it
    std::string out, err;
};

inline std::string Slurp(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A fresh folder of this test's own (tests run in parallel), and of this
// build's: the tests of two builds may run at once.
inline std::filesystem::path Scratch() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(t->test_suite_name()) + "." + t->name();
    std::replace(name.begin(), name.end(), '/', '.');
    const std::string build = std::to_string(std::hash<std::string>{}(Binary) % 1000000);
    const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("speaker_cli." + build + "." + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// `args` is shell text after the binary's name; `prefix` goes before it
// (variables: "SDL_AUDIODRIVER=x"). Runs in `dir`; stdout and stderr are
// caught apart unless `stdoutTo` sends standard output elsewhere.
inline Outcome Speaker(const std::string& args, const std::filesystem::path& dir, const std::string& prefix = "",
                       const std::string& stdoutTo = "") {
    const std::filesystem::path out = dir / ".out", err = dir / ".err";
    const std::string command = "cd '" + dir.string() + "' && " + prefix + " '" + Binary + "' " + args + " >'" +
                                (stdoutTo.empty() ? out.string() : stdoutTo) + "' 2>'" + err.string() + "'";
    const int raw = std::system(command.c_str());
    Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw), Slurp(out), Slurp(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return o;
}

}  // namespace cli_test

/*
 * Decides where a render's sound goes before any of it is written. Tune names become stems, and
 * OutputPaths turns the stems and -o into one path for each tune, in the same order. It creates
 * nothing, so calling MakeOutputFolder after it means a refused set of names leaves no new folder
 * behind.
 */
#include "cli/output_names.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <stdexcept>

namespace cli {

namespace fs = std::filesystem;

std::string TuneStem(const std::string& tuneName) {
    if (tuneName == "<stdin>") return "stdin";
    const std::string stem = fs::path(tuneName).stem().string();
    // A name ending in '/' has an empty stem; without the fallback its output would be called just
    // ".wav".
    return stem.empty() ? "tune" : stem;
}

std::vector<std::string> OutputPaths(const std::vector<std::string>& stems, const std::string& output,
                                     const std::string& extension) {
    std::vector<std::string> paths;
    const bool several = stems.size() > 1;
    if (output == "-") {
        if (several) throw std::runtime_error("-o -: standard output takes one tune; give -o a folder for several");
        return {"-"};
    }
    // A name that cannot be looked up (a loop of links, too long) is no
    // folder: writing the file then says why, in one line.
    std::error_code unreadable;
    // A trailing slash counts as a folder even when nothing is there yet, since MakeOutputFolder
    // creates it later.
    const bool folder = !output.empty() && (output.back() == '/' || fs::is_directory(output, unreadable));
    if (several && !output.empty() && !folder)
        throw std::runtime_error("-o: '" + output + "' is not a folder: with several tunes, -o names the folder " +
                                 "to write them into");
    for (const std::string& stem : stems) {
        if (output.empty()) {
            paths.push_back(stem + extension);
        } else if (folder) {
            paths.push_back((fs::path(output) / (stem + extension)).string());
        } else {
            paths.push_back(output);
        }
    }
    // a/solo.tune and b/solo.tune both have the stem solo, so the second would overwrite the
    // first; the insert fails on it and the whole set is refused.
    std::set<std::string> seen;
    for (const std::string& p : paths)
        if (!seen.insert(fs::path(p).lexically_normal().string()).second)
            throw std::runtime_error("two tunes would be written to '" + p + "': name each tune once");
    return paths;
}

void MakeOutputFolder(const std::string& output) {
    if (output.empty() || output.back() != '/') return;
    const fs::path folder = fs::path(output).lexically_normal();
    std::error_code error;
    // create_directories returns false for a folder that already exists as well as on failure; the
    // second test tells the two apart.
    if (fs::create_directories(folder, error) || fs::is_directory(folder)) return;
    // The first name on the way that is there and no folder is the one to tell.
    for (fs::path at = folder; !at.empty() && at != at.root_path(); at = at.parent_path()) {
        // symlink_status sees a dangling link itself, while is_directory follows links, so a link
        // to a folder is not blamed.
        std::error_code e;
        if (fs::exists(fs::symlink_status(at, e)) && !fs::is_directory(at, e))
            throw std::runtime_error("-o: '" + output + "' cannot be made: '" + at.string() +
                                     "' is a file, not a folder");
    }
    throw std::runtime_error("-o: cannot make the folder '" + output + "': " + error.message());
}

bool IsTerminal(const std::string& output) {
    if (output == "-") return ::isatty(STDOUT_FILENO) == 1;
    struct stat st;
    // An empty name (no -o) or a missing file fails stat, and regular files and pipes are ruled
    // out without being opened.
    if (::stat(output.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    // /dev/tty, /dev/pts/N, /dev/stdout on a terminal; not /dev/null.
    const int fd = ::open(output.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// `voice` counts from 1. Only the last extension moves behind the suffix: solo.v2.wav with voice 3
// gives solo.v2-voice3.wav.
std::string StemPath(const std::string& path, unsigned voice) {
    const fs::path p(path);
    return (p.parent_path() / (p.stem().string() + "-voice" + std::to_string(voice) + p.extension().string()))
        .string();
}

}  // namespace cli

#pragma once
// play --watch and render --watch: saves of a tune file, seen through
// inotify. The folder is watched for the file's name, not the file itself,
// so that an editor's save by writing a new file and renaming it over the
// old one is a save like any other; so are a write in place, a removal, a
// change of permissions and a folder put in the file's place (each is then
// read as what it is). A symbolic link's target is watched too, in its own
// folder, since an editor writes through the link. A file written and closed, or renamed into place, is
// a change once the name has been quiet for SettleTime after it (a writer
// that opens it again at once, `>` then `>>`, is part of the same save); a
// removal or a change of mode once it has been quiet for GoneTime (an
// editor that renames the old file away writes the new one after it). A
// file being written (made, or its bytes changing) is not read until it is
// closed, or quiet for WriteTime: a half-written file is never taken for a
// version. A save that leaves the bytes as they were (a touch, the same
// text saved again), or a file that still cannot be read for the same
// reason, is no change. The folder removed or renamed away is a change too;
// its name is then tried again every RetryTime, and a file found there once
// it is back is a change.
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace console {

class FileWatch {
public:
    static constexpr std::chrono::milliseconds SettleTime{25};
    static constexpr std::chrono::milliseconds GoneTime{150};
    static constexpr std::chrono::milliseconds WriteTime{1000};
    static constexpr std::chrono::milliseconds RetryTime{100};

    // Throws std::runtime_error in one line when the folder cannot be watched.
    explicit FileWatch(const std::string& path);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    const std::string& path() const { return path_; }
    // What to wait on: readable when events have come.
    int fd() const { return fd_; }
    // Takes the events that have come, without waiting; true once a change
    // of the file's name has settled and its bytes, or why it cannot be
    // read, are not what they were (then not again until the next).
    bool Changed();
    // How long until a change seen settles, or the folder gone is looked
    // for again; none when neither is pending.
    std::optional<std::chrono::milliseconds> UntilSettled() const;

    // As of the last change: why the file cannot be read (an errno; 0 when
    // it was read), and whether its folder is gone.
    int error() const { return error_; }
    bool folderGone() const { return gone_; }
    const std::string& folder() const { return folder_; }

private:
    void Drain();
    void Due(std::chrono::milliseconds wait, bool ends);
    void Rewatch();
    std::string path_;
    std::string name_;  // the file's name in its folder
    std::string folder_;
    int fd_ = -1;
    int wd_ = -1;  // the folder's watch; -1 while it is gone
    // A symbolic link's target, as it was at the start: its folder's watch
    // (the folder's own where they share it) and its name there, since an
    // editor writes through the link.
    int targetWd_ = -1;
    std::string targetName_;
    std::chrono::steady_clock::time_point retry_;  // when to look for it again
    bool gone_ = false;  // the folder's loss was the last change
    std::optional<std::chrono::steady_clock::time_point> due_;  // when a change seen is given
    // The file as last read, or why it could not be (an errno).
    std::string bytes_;
    int error_ = 0;
};

// Waits until one of `watches` has a settled change, and gives its index;
// none once `stopped` says so. Asked after each signal: SIGINT and SIGTERM
// are let through only while it sleeps, so one that comes is never missed,
// and StopOnSignal's wake-up ends the sleep where one lands in another
// thread.
std::optional<std::size_t> WaitForChange(std::span<FileWatch* const> watches, const std::function<bool()>& stopped);

}  // namespace console

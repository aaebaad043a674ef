#include "console/file_watch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "console/stop_signal.hpp"
#include "tunefile/tune_file.hpp"

namespace console {

namespace {

// A file is read once it is closed after writing, or renamed into place;
// its writes (IN_MODIFY) put the read off until then. A created folder is
// read at once, since nothing more comes for it. The folder itself removed
// or renamed ends its watch.
constexpr std::uint32_t Events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE | IN_ATTRIB |
                                 IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF;

// Why the file could not be read (an errno), or its bytes: up to one past
// what the tune reader takes, as a file larger than that is an error
// whatever else it holds.
struct Read {
    int error = 0;
    std::string bytes;
};

Read ReadAll(const std::string& path) {
    Read r;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {errno, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) r.error = errno;
    else if (S_ISDIR(info.st_mode)) r.error = EISDIR;
    for (char buf[65536]; r.error == 0 && r.bytes.size() <= tunefile::MaxFileBytes;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) r.error = errno;
        if (n <= 0) break;
        r.bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (r.error != 0) r.bytes.clear();
    return r;
}

}  // namespace

FileWatch::FileWatch(const std::string& path) : path_(path) {
    const std::filesystem::path p(path);
    name_ = p.filename().string();
    folder_ = p.parent_path().string();
    if (folder_.empty()) folder_ = ".";
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("--watch: cannot watch for changes: " + std::string(std::strerror(errno)));
    wd_ = ::inotify_add_watch(fd_, folder_.c_str(), Events | IN_ONLYDIR);
    if (wd_ < 0) {
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error("--watch: cannot watch the folder " + folder_ + " of " + path + ": " +
                                 std::strerror(error));
    }
    std::error_code error;
    if (std::filesystem::is_symlink(p, error)) {
        const std::filesystem::path target = std::filesystem::canonical(p, error);
        if (!error) {
            targetName_ = target.filename().string();
            targetWd_ = ::inotify_add_watch(fd_, target.parent_path().c_str(), Events | IN_ONLYDIR);
        }
    }
    Read now = ReadAll(path);
    bytes_ = std::move(now.bytes);
    error_ = now.error;
}

FileWatch::~FileWatch() { ::close(fd_); }

void FileWatch::Drain() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;  // EAGAIN: all taken
        for (ssize_t at = 0; at < n;) {
            inotify_event event;
            std::memcpy(&event, buf + at, sizeof event);
            const char* name = buf + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.wd == wd_ && wd_ >= 0 && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                // The folder gone, or moved (its watch would follow it
                // elsewhere): its name is looked for again from now.
                if (!(event.mask & IN_IGNORED)) ::inotify_rm_watch(fd_, wd_);
                wd_ = -1;
                retry_ = std::chrono::steady_clock::now() + RetryTime;
                due_ = std::chrono::steady_clock::now();
                continue;
            }
            if (event.wd == targetWd_ && targetWd_ != wd_ && (event.mask & IN_IGNORED)) targetWd_ = -1;
            const bool ours = (event.wd == wd_ && name_ == name) || (event.wd == targetWd_ && targetName_ == name);
            if (event.len == 0 || !ours) continue;
            if ((event.mask & IN_CREATE) && (event.mask & IN_ISDIR)) {
                Due(std::chrono::milliseconds(0), true);  // a folder in its place: nothing more comes
            } else if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                Due(SettleTime, true);  // a whole save, unless more follows at once
            } else if (event.mask & (IN_CREATE | IN_MODIFY)) {
                Due(WriteTime, false);  // being written: read once it is closed
            } else {
                Due(GoneTime, false);  // removed, renamed away, its mode changed: a new file may follow
            }
        }
    }
}

// `ends`: the event ends a write, so that its wait replaces a longer one.
void FileWatch::Due(std::chrono::milliseconds wait, bool ends) {
    const auto at = std::chrono::steady_clock::now() + wait;
    due_ = ends || !due_ ? at : std::max(*due_, at);
}

std::optional<std::chrono::milliseconds> FileWatch::UntilSettled() const {
    std::optional<std::chrono::steady_clock::time_point> next = due_;
    if (wd_ < 0) next = next ? std::min(*next, retry_) : retry_;
    if (!next) return std::nullopt;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - std::chrono::steady_clock::now());
    return std::max(std::chrono::milliseconds(0), left);
}

void FileWatch::Rewatch() {
    const auto now = std::chrono::steady_clock::now();
    if (wd_ >= 0 || now < retry_) return;
    wd_ = ::inotify_add_watch(fd_, folder_.c_str(), Events | IN_ONLYDIR);
    retry_ = now + RetryTime;
    if (wd_ >= 0) due_ = now;  // what the folder holds now
}

bool FileWatch::Changed() {
    Drain();
    Rewatch();
    if (!due_ || std::chrono::steady_clock::now() < *due_) return false;
    due_.reset();
    if (wd_ < 0) {  // the folder is gone: said once
        if (gone_) return false;
        gone_ = true;
        bytes_.clear();
        error_ = ENOENT;
        return true;
    }
    Read now = ReadAll(path_);
    // Written meanwhile: what was read may be half of it. Read again once
    // that has settled.
    Drain();
    if (due_) return false;
    if (gone_) {
        gone_ = false;
        // The folder back without the file: nothing to tell until it comes.
        if (now.error == ENOENT) return false;
    }
    if (now.error == error_ && now.bytes == bytes_) return false;
    bytes_ = std::move(now.bytes);
    error_ = now.error;
    return true;
}

std::optional<std::size_t> WaitForChange(std::span<FileWatch* const> watches, const std::function<bool()>& stopped) {
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    sigset_t sleeping = before;
    sigdelset(&sleeping, SIGINT);
    sigdelset(&sleeping, SIGTERM);
    std::vector<pollfd> fds;
    for (FileWatch* w : watches) fds.push_back({w->fd(), POLLIN, 0});
    // A stop signal that lands in another thread wakes the wait too.
    if (StopOnSignal::WakeFd() >= 0) fds.push_back({StopOnSignal::WakeFd(), POLLIN, 0});
    std::optional<std::size_t> changed;
    while (!changed && !stopped()) {
        std::optional<std::chrono::milliseconds> wait;
        for (std::size_t i = 0; i < watches.size() && !changed; ++i) {
            if (watches[i]->Changed()) changed = i;
            if (const auto w = watches[i]->UntilSettled()) wait = wait ? std::min(*wait, *w) : *w;
        }
        if (changed) break;
        timespec timeout{};
        if (wait) timeout.tv_nsec = static_cast<long>(wait->count()) * 1000000;
        ::ppoll(fds.data(), fds.size(), wait ? &timeout : nullptr, &sleeping);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return changed;
}

}  // namespace console

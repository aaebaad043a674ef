#include "files/atomic_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace files {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }
std::string ErrnoText(int error) { return std::strerror(error); }

// --- The temporaries a signal handler must remove -------------------------
//
// Fixed storage, filled without locks: a handler may run at any moment, on
// any thread. A slot is claimed (Free -> Filling), filled, then published
// (Live); the handler reads Live slots only.

enum SlotState : int { Free, Filling, Live };

struct Slot {
    std::atomic<int> state{Free};
    pid_t owner = 0;  // a forked child must not remove its parent's files
    int dirFd = -1;
    char name[NAME_MAX + 1] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int SlotCount = 32;
Slot registry[SlotCount];

// Returns the slot, or -1 when all are taken (the file still works; only a
// fatal signal would leave its temporary behind).
int Register(int dirFd, const std::string& name) {
    for (int i = 0; i < SlotCount; ++i) {
        int expected = Free;
        if (!registry[i].state.compare_exchange_strong(expected, Filling)) continue;
        registry[i].owner = ::getpid();
        registry[i].dirFd = dirFd;
        std::memcpy(registry[i].name, name.c_str(), name.size() + 1);
        registry[i].state.store(Live, std::memory_order_release);
        return i;
    }
    return -1;
}

void Unregister(int slot) {
    if (slot >= 0) registry[slot].state.store(Free, std::memory_order_release);
}

// The signals whose default action ends the process; the real-time ones
// (SIGRTMIN to SIGRTMAX, known at run time) besides. KILL and STOP cannot be
// caught.
constexpr int FixedFatalSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,
    SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <typename Each>
void ForEachFatalSignal(Each each) {
    for (int s : FixedFatalSignals) each(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

const sigset_t& FatalSignalSet() {
    static const sigset_t set = [] {
        sigset_t s;
        sigemptyset(&s);
        ForEachFatalSignal([&](int signal) { sigaddset(&s, signal); });
        return s;
    }();
    return set;
}

extern "C" void OnFatalSignal(int signal) {
    // Every fatal signal is held while this runs (the action's mask): a
    // second one waits instead of ending the process half-way.
    RemoveTemporaries();
    // Then the signal's own default action, so the exit status says what
    // ended the process: pending while held, taken on unblocking it.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}

// A stack of its own for the handler, for the thread that installs it, so
// that a SIGSEGV from an exhausted stack is handled too.
void GiveTheHandlerAStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;  // one is there
    constexpr std::size_t Size = 1 << 16;
    static char* memory = new char[Size];
    stack_t own{};
    own.ss_sp = memory;
    own.ss_size = Size;
    ::sigaltstack(&own, nullptr);
}

// Keeps the fatal signals from arriving between creating a temporary and
// registering it.
class BlockFatalSignals {
public:
    BlockFatalSignals() { pthread_sigmask(SIG_BLOCK, &FatalSignalSet(), &old_); }
    ~BlockFatalSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// --- Names ----------------------------------------------------------------

// "/dev/stdout" and the like name a descriptor the shell has set up: its
// offset, append mode and kind (a socket, say) hold only for that descriptor.
std::optional<int> DescriptorNamed(const std::string& name) {
    if (name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.size() <= prefix.size() || name.size() > prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        int n = 0;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') return std::nullopt;
            n = n * 10 + (name[i] - '0');
        }
        return n;
    }
    return std::nullopt;
}

// The name a path finally refers to, its symbolic links followed (even a
// dangling one: its target is what gets created).
fs::path FollowLinks(const fs::path& path) {
    fs::path at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(at.c_str(), buffer.data(), buffer.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return at;  // open reports what is wrong
        const fs::path next(std::string(buffer.data(), static_cast<std::size_t>(n)));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;  // a loop: opening it fails with ELOOP
}

// A hidden name beside `name` that fits the folder's limit on name length:
// "." + as much of the name as fits + "." + six random characters. The cut
// keeps whole UTF-8 characters.
std::string TemporaryName(const std::string& name, long nameMax) {
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t Suffix = 7;  // ".XXXXXX"
    const auto limit = static_cast<std::size_t>(std::min<long>(nameMax, NAME_MAX));
    std::size_t keep = std::min(name.size(), limit - 1 - Suffix);
    while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != sizeof random) {
        static std::atomic<unsigned> counter{0};
        unsigned x = static_cast<unsigned>(::getpid()) * 2654435761u ^ counter.fetch_add(0x9E3779B9u);
        for (unsigned char& r : random) r = static_cast<unsigned char>(x >>= 5);
    }
    std::string out = "." + name.substr(0, keep) + ".";
    for (unsigned char r : random) out += Alphabet[r % (sizeof Alphabet - 1)];
    return out;
}

// An unnamed file in the first of `folders` that takes one: nothing to
// remove, whatever happens. Returns it, or -1 with the first folder's errno.
int MakeSpool(const std::vector<std::string>& folders) {
    int first = 0;
    for (const std::string& dir : folders) {
        int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {  // no unnamed files here: a name, dropped at once
            std::string pattern = dir + "/.speaker-spool.XXXXXX";
            BlockFatalSignals blocked;
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) ::unlink(pattern.c_str());
        }
        if (fd >= 0) return fd;
        if (first == 0) first = errno;
    }
    errno = first;
    return -1;
}

// Where a spool may go: TMPDIR, /tmp, and the folder of a named target (a
// TMPDIR that is gone or full must not stop a write into a pipe).
std::vector<std::string> SpoolFolders(const std::optional<fs::path>& target) {
    std::vector<std::string> folders;
    const char* env = std::getenv("TMPDIR");
    if (env != nullptr && *env != '\0') folders.emplace_back(env);
    if (folders.empty() || folders.front() != "/tmp") folders.emplace_back("/tmp");
    if (target) folders.push_back(target->has_parent_path() ? target->parent_path().string() : ".");
    return folders;
}

}  // namespace

bool IsDirectTarget(const fs::path& path) {
    if (DescriptorNamed(path.string())) return true;
    struct stat st;
    return ::stat(FollowLinks(path).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

void RemoveTemporaries() noexcept {
    const pid_t self = ::getpid();
    for (Slot& slot : registry) {
        if (slot.state.load(std::memory_order_acquire) == Live && slot.owner == self) {
            ::unlinkat(slot.dirFd, slot.name, 0);
        }
    }
}

void RemoveTemporariesOnFatalSignals() {
    static std::once_flag once;
    std::call_once(once, [] {
        GiveTheHandlerAStack();
        ForEachFatalSignal([](int s) {
            struct sigaction old {};
            if (::sigaction(s, nullptr, &old) != 0) return;
            // Ignored (nohup) or handled by the program: its choice stands.
            if ((old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) return;
            struct sigaction action {};
            action.sa_handler = OnFatalSignal;
            action.sa_mask = FatalSignalSet();
            action.sa_flags = SA_ONSTACK;
            ::sigaction(s, &action, nullptr);
        });
    });
}

int WriteAll(int fd, std::span<const unsigned char> bytes, const std::function<void()>& onInterrupt) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno != EINTR) return errno;
            if (onInterrupt) onInterrupt();
            continue;
        }
        if (n == 0) return EIO;  // nothing taken and no reason: trying again would never end
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

int AtomicFile::Write(std::span<const unsigned char> bytes) {
    if (writeError_ == 0 && fd() >= 0) writeError_ = WriteAll(fd(), bytes, options_.onInterrupt);
    return fd() >= 0 ? writeError_ : EBADF;
}

int AtomicFile::WriteAt(std::span<const unsigned char> bytes, std::uint64_t offset) {
    if (fd() < 0) return EBADF;
    while (writeError_ == 0 && !bytes.empty()) {
        const ssize_t n = ::pwrite(fd(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            writeError_ = n < 0 ? errno : EIO;
            break;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return writeError_;
}

AtomicFile::AtomicFile(fs::path path, AtomicFileOptions options) : path_(std::move(path)), options_(std::move(options)) {
    RemoveTemporariesOnFatalSignals();
    if (const std::optional<int> descriptor = DescriptorNamed(path_.string())) {
        const int fd = ::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
        OpenDirect(fd, std::nullopt);
        return;
    }
    const fs::path target = FollowLinks(path_);
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(errno));
    if (exists && S_ISDIR(st.st_mode)) Fail(Quoted(path_) + " is a folder");
    if (exists && !S_ISREG(st.st_mode)) {
        // A device or a pipe: nothing there to destroy, nothing to rename.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
        OpenDirect(fd, target);
        return;
    }
    struct stat own;
    if (!options_.overwrite && ::lstat(path_.c_str(), &own) == 0) FailExists();
    OpenTemporary(target, exists);
    if (exists) {
        // The replacement is the same file to everyone who uses it: owner
        // (where permitted) and permission bits, which chown may clear.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Not permitted: the replacement is the writer's own.
        }
        ::fchmod(fd_, st.st_mode & 07777);
    }
}

AtomicFile::~AtomicFile() { Abort(); }

void AtomicFile::OpenDirect(int fd, const std::optional<fs::path>& target) {
    direct_ = true;
    fd_ = fd;
    if (options_.needsSeek) {
        const std::vector<std::string> folders = SpoolFolders(target);
        spool_ = MakeSpool(folders);
        if (spool_ < 0) {
            const int error = errno;
            std::string tried;
            for (std::size_t i = 0; i < folders.size(); ++i)
                tried += (i == 0 ? "" : i + 1 == folders.size() ? " and " : ", ") + Quoted(folders[i]);
            Fail("cannot write " + Quoted(path_) + ": no folder takes its spool file (tried " + tried + "): " +
                 ErrnoText(error));
        }
    }
}

void AtomicFile::OpenTemporary(const fs::path& target, bool replacing) {
    dir_ = target.has_parent_path() ? target.parent_path() : fs::path(".");
    finalName_ = target.filename().string();
    if (finalName_.empty() || finalName_ == "." || finalName_ == "..") {
        Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(EISDIR));
    }
    dirFd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(errno));
    long nameMax = ::fpathconf(dirFd_, _PC_NAME_MAX);
    if (nameMax < 16) nameMax = NAME_MAX;
    // A replacement starts private until it has the old file's bits; a new
    // file takes 0666 less the umask from the kernel.
    const mode_t mode = replacing ? 0600 : 0666;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        BlockFatalSignals blocked;
        std::string name = TemporaryName(finalName_, nameMax);
        fd_ = ::openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ >= 0) {
            tempName_ = std::move(name);
            slot_ = Register(dirFd_, tempName_);
            return;
        }
        error = errno;
    }
    Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(error));
}

fs::path AtomicFile::temporaryPath() const { return tempName_.empty() ? fs::path() : dir_ / tempName_; }

void AtomicFile::CopySpool() {
    if (::lseek(spool_, 0, SEEK_SET) != 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
    std::vector<unsigned char> block(1 << 16);
    for (;;) {
        const ssize_t n = ::read(spool_, block.data(), block.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
        if (n == 0) break;
        const int error = WriteAll(fd_, std::span(block).first(static_cast<std::size_t>(n)), options_.onInterrupt);
        if (error != 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(error));
    }
}

void AtomicFile::Publish() {
    const char* from = tempName_.c_str();
    const char* to = finalName_.c_str();
    if (options_.overwrite) {
        if (::renameat(dirFd_, from, dirFd_, to) == 0) return;
        Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(errno));
    }
    if (::renameat2(dirFd_, from, dirFd_, to, RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // No atomic rename without replacing here; a hard link is just as
        // safe, where the file system has them.
        if (::linkat(dirFd_, from, dirFd_, to, 0) == 0) {
            ::unlinkat(dirFd_, from, 0);
            return;
        }
        error = errno;
        if (error != EEXIST) {
            struct stat st;
            if (::fstatat(dirFd_, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                error = EEXIST;
            } else if (::renameat(dirFd_, from, dirFd_, to) == 0) {
                return;
            } else {
                error = errno;
            }
        }
    }
    if (error == EEXIST) FailExists();
    Fail("cannot create " + Quoted(path_) + ": " + ErrnoText(error));
}

void AtomicFile::Commit() {
    if (done_) throw std::logic_error("AtomicFile: Commit after Commit or Abort");
    if (writeError_ != 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(writeError_));
    if (spool_ >= 0) {
        CopySpool();
        ::close(spool_);
        spool_ = -1;
    }
    // Flushed before it takes the name: a crash then leaves the old file or
    // the new one, never an empty one.
    if (!direct_ && ::fsync(fd_) != 0) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
    if (!direct_ && options_.beforeNaming) {
        try {
            options_.beforeNaming();
        } catch (...) {
            Abort();
            throw;
        }
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) Fail("cannot write " + Quoted(path_) + ": " + ErrnoText(errno));
    if (!direct_) Publish();
    Unregister(slot_);
    slot_ = -1;
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
    tempName_.clear();
    done_ = true;
}

void AtomicFile::Abort() noexcept {
    if (done_) return;
    done_ = true;
    if (spool_ >= 0) ::close(spool_);
    spool_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempName_.empty() && ::unlinkat(dirFd_, tempName_.c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        try {
            leftover_ = "; the temporary " + Quoted(temporaryPath()) + " could not be removed: " + ErrnoText(error);
        } catch (...) {
            // No memory for the words: the temporary stays unnamed.
        }
    }
    tempName_.clear();
    Unregister(slot_);
    slot_ = -1;
    if (dirFd_ >= 0) ::close(dirFd_);
    dirFd_ = -1;
}

void AtomicFile::Fail(const std::string& what) {
    Abort();
    throw FileError(what + leftover_);
}

void AtomicFile::FailExists() {
    Abort();
    throw FileExistsError(Quoted(path_) + " already exists");
}

}  // namespace files

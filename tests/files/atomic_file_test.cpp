// AtomicFile on real files in a fresh folder: new and existing files,
// folders, links, devices, pipes, descriptors, long names, and a fatal
// signal in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "files/atomic_file.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/expect_throw_msg.hpp"

namespace files {
namespace {

namespace fs = std::filesystem;

// Drives AtomicFile against real entries in the fixture's fresh folder and judges it by what is
// left there: names, contents, file types and permission bits. A typical test constructs a file
// with some options, writes to it, then commits, aborts or simply drops it, and compares the
// folder's listing with the exact names expected, so a forgotten temporary fails the test. Umask
// and FileSizeLimit change settings of the whole process and put them back in their destructors,
// so they are declared before the file they act on. The signal tests fork, so that the signal
// strikes a child while the parent reads its wait status and looks at the folder.
class AtomicFileTest : public support::TempFolderTest {
protected:
    // Goes through the bare descriptor instead of AtomicFile::Write, and a short write counts as a
    // failure. ASSERT_EQ returns from this helper only, so the calling test runs on after a
    // failure here.
    static void Put(const AtomicFile& file, const std::string& text) {
        ASSERT_EQ(::write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Gives the type bits and the permission bits together; callers mask with 07777 or use the
    // S_IS macros. lstat does not follow links, so a link reports itself and not its target. If it
    // fails, the zeroed struct gives 0, which matches no file type.
    static mode_t Mode(const fs::path& path) {
        struct stat st {};
        ::lstat(path.c_str(), &st);
        return st.st_mode;
    }
};

// Sets the umask for one test.
class Umask {
public:
    // umask sets the new mask and returns the previous one, so a single call does both the change
    // and the saving.
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }

private:
    mode_t old_;
};

TEST_F(AtomicFileTest, ANewFileTakesItsNameWhenCommittedWithTheUmasksBits) {
    Umask mask(027);
    const fs::path path = dir_ / "out.wav";
    AtomicFile file(path, {});
    Put(file, "sound");
    EXPECT_FALSE(fs::exists(path));
    // The temporary has to sit in the same folder as the final name, because a rename works only
    // within one file system.
    ASSERT_EQ(file.temporaryPath().parent_path(), dir_);
    EXPECT_EQ(file.temporaryPath().filename().string().front(), '.');
    EXPECT_EQ(Entries(), std::vector<std::string>{file.temporaryPath().filename().string()});
    file.Commit();
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(Contents(path), "sound");
    // A mask of 027 takes write from the group and everything from others: 0666 & ~027 = 0640.
    EXPECT_EQ(Mode(path) & 07777, 0640u);
}

TEST_F(AtomicFileTest, AbortAndDestructionLeaveNothing) {
    {
        AtomicFile file(dir_ / "a", {});
        Put(file, "half");
        file.Abort();
        // A second Abort must do no harm, and the destructor still runs after it.
        file.Abort();
    }
    {
        AtomicFile file(dir_ / "b", {});
        // Neither Commit nor Abort follows, so the destructor alone has to remove the temporary.
        Put(file, "half");
    }
    EXPECT_TRUE(Entries().empty());
}

// A stop asked for while the file was flushed: no file, and an existing one
// it was to replace stays as it was.
TEST_F(AtomicFileTest, GivingUpBeforeTheNameLeavesNothingNew) {
    const fs::path path = dir_ / "out.wav";
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before AtomicFile looks at the path.
    std::ofstream(path) << "before";
    struct Stopped {};
    bool asked = false;
    // The hook throws a type unrelated to FileError, which shows that Commit lets the caller's own
    // exception through unchanged.
    AtomicFile file(path, {.overwrite = true, .beforeNaming = [&] {
                               asked = true;
                               throw Stopped{};
                           }});
    Put(file, "after");
    EXPECT_THROW(file.Commit(), Stopped);
    EXPECT_TRUE(asked);
    // The file object is still alive here, so the temporary must already be gone when Commit
    // throws, not only once the destructor runs.
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.wav"});
    EXPECT_EQ(Contents(path), "before");
}

TEST_F(AtomicFileTest, RefusesWhatItMustNotReplace) {
    std::ofstream(dir_ / "taken") << "precious";
    fs::create_directory(dir_ / "folder");
    // The link's target does not exist, so a check that follows links would find the name free.
    // The refusal below depends on looking at the link itself.
    fs::create_symlink("nowhere", dir_ / "dangling");
    const std::string d = dir_.string();
    EXPECT_THROW_MSG(AtomicFile(dir_ / "taken", {}), FileError, "'" + d + "/taken' already exists");
    EXPECT_THROW_MSG(AtomicFile(dir_ / "dangling", {}), FileError, "'" + d + "/dangling' already exists");
    EXPECT_THROW_MSG(AtomicFile(dir_ / "folder", {}), FileError, "'" + d + "/folder' is a folder");
    // Permission to overwrite does not extend to folders; the message is the same as without it.
    EXPECT_THROW_MSG(AtomicFile(dir_ / "folder", {.overwrite = true}), FileError, "'" + d + "/folder' is a folder");
    EXPECT_THROW_MSG(AtomicFile(dir_ / "missing" / "x", {}), FileError,
                     "cannot create '" + d + "/missing/x': No such file or directory");
    EXPECT_EQ(Contents(dir_ / "taken"), "precious");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "folder", "taken"}));
}

TEST_F(AtomicFileTest, OverwriteReplacesTheFileWholeKeepingItsPermissionBits) {
    const fs::path path = dir_ / "out";
    // The old text is longer than the new one on purpose: writing "new" over it in place, without
    // truncating, would leave "newonger old content".
    std::ofstream(path) << "a longer old content";
    ::chmod(path.c_str(), 0604);
    {
        AtomicFile file(path, {.overwrite = true});
        Put(file, "never");
    }  // dropped: the old file stays
    EXPECT_EQ(Contents(path), "a longer old content");
    AtomicFile file(path, {.overwrite = true});
    Put(file, "new");
    file.Commit();
    EXPECT_EQ(Contents(path), "new");
    // 0604 is an unusual mode that the common umask of 022 would not produce (it gives 0644), so a
    // match means the bits came from the replaced file.
    EXPECT_EQ(Mode(path) & 07777, 0604u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

TEST_F(AtomicFileTest, ALinkIsFollowedAndStaysALink) {
    fs::create_directory(dir_ / "real");
    std::ofstream(dir_ / "real" / "target") << "old";
    ::chmod((dir_ / "real" / "target").c_str(), 0640);
    // A relative link is resolved from the folder that holds the link, here dir_, and not from the
    // working directory.
    fs::create_symlink("real/target", dir_ / "link");
    fs::create_symlink("real/later", dir_ / "dangling");
    {
        AtomicFile file(dir_ / "link", {.overwrite = true});
        EXPECT_EQ(file.temporaryPath().parent_path(), dir_ / "real") << "beside the target, to rename onto it";
        Put(file, "new");
        file.Commit();
    }
    {
        // With overwrite set, a dangling link is accepted and its missing target is created,
        // whereas without it the same kind of link is refused.
        AtomicFile file(dir_ / "dangling", {.overwrite = true});
        Put(file, "made");
        file.Commit();
    }
    // Renaming the temporary onto the link's own name would have left a regular file here and the
    // old target untouched.
    EXPECT_TRUE(S_ISLNK(Mode(dir_ / "link")));
    EXPECT_EQ(fs::read_symlink(dir_ / "link"), "real/target");
    EXPECT_EQ(Contents(dir_ / "real" / "target"), "new");
    EXPECT_EQ(Mode(dir_ / "real" / "target") & 07777, 0640u);
    EXPECT_TRUE(S_ISLNK(Mode(dir_ / "dangling")));
    EXPECT_EQ(Contents(dir_ / "real" / "later"), "made");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling", "link", "real"}));
}

TEST_F(AtomicFileTest, NeverReplacesAFileThatAppearedMeanwhile) {
    const fs::path path = dir_ / "out";
    AtomicFile file(path, {});
    Put(file, "mine");
    // The name was free when the constructor ran and is taken only now, so the refusal has to come
    // at the moment of naming, inside Commit.
    std::ofstream(path) << "theirs";
    EXPECT_THROW_MSG(file.Commit(), FileError, "'" + path.string() + "' already exists");
    EXPECT_EQ(Contents(path), "theirs");
    EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

// A file size limit with SIGXFSZ ignored, for one test: writes past it fail
// with EFBIG, as they fail with ENOSPC on a full disk.
class FileSizeLimit {
public:
    // Only the soft limit is lowered. The hard limit stays, since a process without privileges
    // could not raise it again afterwards. SIGXFSZ must be ignored because its default action
    // would end the test process before write could return EFBIG.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        const rlimit limit{bytes, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        oldAction_ = ::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldAction_);
    }

private:
    rlimit old_{};
    sighandler_t oldAction_;
};

// The first failed write is kept, whoever ignores what it returned: later
// writes give it back, and the file never takes its name.
TEST_F(AtomicFileTest, AFailedWriteKeepsTheFileFromItsName) {
    const fs::path path = dir_ / "out";
    // Two blocks straddle the limit of 4096: the first ends at 3000, and the second would end at
    // 6000 with room for only 1096 more bytes.
    const std::vector<unsigned char> block(3000, 'x');
    {
        FileSizeLimit limit(4096);
        AtomicFile file(path, {});
        EXPECT_EQ(file.Write(block), 0);
        EXPECT_EQ(file.Write(block), EFBIG);
        // One byte at offset 0 lies well inside the limit and would succeed by itself, so this
        // EFBIG can only be the remembered first error.
        EXPECT_EQ(file.WriteAt(std::span(block).first(1), 0), EFBIG);
        EXPECT_EQ(file.writeError(), EFBIG);
        EXPECT_THROW_MSG(file.Commit(), FileError, "cannot write '" + path.string() + "': File too large");
    }
    EXPECT_TRUE(Entries().empty());
    // /dev/full can be opened but fails writes with ENOSPC, which gives a full disk without
    // filling one.
    AtomicFile full("/dev/full", {});
    EXPECT_EQ(full.Write(block), ENOSPC);
    EXPECT_THROW_MSG(full.Commit(), FileError, "cannot write '/dev/full': No space left on device");
}

// Names as long as the file system takes: the temporary must fit too.
TEST_F(AtomicFileTest, TakesTheLongestNamesTheFolderTakes) {
    const long nameMax = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GE(nameMax, 250);
    std::string utf8;  // two-byte characters, cut mid-way would be invalid
    while (utf8.size() + 2 <= static_cast<std::size_t>(nameMax)) utf8 += "\xC3\xA9";
    // The limit counts bytes, not characters. With a limit of 255 the names are 250, 255 and 254
    // bytes long, the last one being 127 two-byte characters.
    for (const std::string& name : {std::string(250, 'n'), std::string(static_cast<std::size_t>(nameMax), 'm'), utf8}) {
        AtomicFile file(dir_ / name, {});
        const std::string temporary = file.temporaryPath().filename().string();
        EXPECT_LE(temporary.size(), static_cast<std::size_t>(nameMax));
        for (std::size_t i = 0; i + 1 < temporary.size(); ++i) {
            const auto c = static_cast<unsigned char>(temporary[i]);
            if (c == 0xC3) {
                EXPECT_EQ(static_cast<unsigned char>(temporary[i + 1]), 0xA9) << "a character cut in two";
            }
        }
        Put(file, "x");
        file.Commit();
        EXPECT_EQ(Contents(dir_ / name), "x");
    }
    EXPECT_EQ(Entries().size(), 3u);
}

// Reads a pipe to its end on another thread.
std::future<std::string> ReadAll(const fs::path& fifo) {
    // Opening a pipe for reading waits for a writer, and opening it for writing normally waits for
    // a reader, so this needs its own thread. A deferred launch would start only at get(), too
    // late for the writer. The path is captured by copy because the thread may outlast the
    // caller's reference.
    return std::async(std::launch::async, [fifo] {
        std::ifstream in(fifo, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    });
}

TEST_F(AtomicFileTest, WritesIntoANamedPipeDirectlyWithOrWithoutOverwrite) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (bool overwrite : {false, true}) {
        std::future<std::string> reader = ReadAll(fifo);
        AtomicFile file(fifo, {.overwrite = overwrite});
        EXPECT_TRUE(file.direct());
        EXPECT_EQ(file.temporaryPath(), fs::path());
        Put(file, "stream");
        file.Commit();
        // The reader sees the end only when the last writer has closed the pipe. As file is still
        // in scope, get() returns only if Commit itself closed the descriptor.
        EXPECT_EQ(reader.get(), "stream");
    }
    // A writer that goes back gets a spool; the pipe gets the end result.
    std::future<std::string> reader = ReadAll(fifo);
    AtomicFile file(fifo, {.needsSeek = true});
    Put(file, "?eader");
    // pwrite fails on a pipe, so its success shows that the descriptor is something seekable. It
    // turns "?eader" into "Header" before anything reaches the reader.
    ASSERT_EQ(::pwrite(file.fd(), "H", 1, 0), 1);
    file.Commit();
    EXPECT_EQ(reader.get(), "Header");
    EXPECT_TRUE(S_ISFIFO(Mode(fifo)));
    EXPECT_EQ(Entries(), std::vector<std::string>{"pipe"});
}

// A null device made here (as /dev/null is: c 1 3), so that a fault could
// only ever replace this one.
TEST_F(AtomicFileTest, WritesIntoADeviceAndLeavesItADevice) {
    const fs::path null = dir_ / "null";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no right to make a device here";
    for (AtomicFileOptions options : {AtomicFileOptions{}, AtomicFileOptions{.overwrite = true},
                                      AtomicFileOptions{.overwrite = true, .needsSeek = true}}) {
        AtomicFile file(null, options);
        EXPECT_TRUE(file.direct());
        Put(file, "gone");
        file.Commit();
        struct stat st {};
        // Looks the name up again after each commit: a rename over it would show up as a regular
        // file instead of character device 1:3.
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        EXPECT_EQ(st.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"null"});
}

TEST_F(AtomicFileTest, TheNameOfADescriptorWritesIntoThatDescriptor) {
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        {
            AtomicFile file(prefix + std::to_string(pipe[1]), {});
            Put(file, "through");
            file.Commit();
        }
        ::close(pipe[1]);
        char bytes[16] = {};
        // The seven bytes wait in the pipe's buffer, so no reading thread is needed. The zeroed
        // array of 16 leaves a terminator for the string comparison.
        EXPECT_EQ(::read(pipe[0], bytes, sizeof bytes), 7);
        EXPECT_STREQ(bytes, "through");
        ::close(pipe[0]);
    }
    EXPECT_THROW_MSG(AtomicFile("/dev/fd/999", {}), FileError, "cannot write '/dev/fd/999': Bad file descriptor");
}

struct SignalCase {
    int signal;
    const char* name;
};
// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, for
// example as "SIGHup".
void PrintTo(const SignalCase& c, std::ostream* os) { *os << "SIG" << c.name; }

class FatalSignal : public AtomicFileTest, public ::testing::WithParamInterface<SignalCase> {};

// The child writes a file and is killed by the signal while the file is
// half-written: it dies by that very signal, and its temporary with it.
TEST_P(FatalSignal, RemovesTheTemporaryAndEndsTheProcessByTheSignal) {
    const int signal = GetParam().signal;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Several of these signals dump core by default; a limit of zero keeps core files from
        // being written.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        AtomicFile file(dir_ / "out", {});
        // Without this check, an empty folder at the end could also mean that no temporary was
        // ever made. The child leaves by _exit, here with 2 and with 3 if the signal did not end
        // it, so it never runs the fixture's teardown on the folder it shares with the parent.
        if (!fs::exists(file.temporaryPath())) ::_exit(2);
        ::raise(signal);
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(Entries().empty());
}

// Every signal whose default action ends the process, the real-time ones
// included.
std::vector<SignalCase> FatalSignals() {
    std::vector<SignalCase> cases = {
        {SIGHUP, "Hup"},   {SIGINT, "Int"},   {SIGQUIT, "Quit"},     {SIGILL, "Ill"},   {SIGTRAP, "Trap"},
        {SIGABRT, "Abrt"}, {SIGBUS, "Bus"},   {SIGFPE, "Fpe"},       {SIGUSR1, "Usr1"}, {SIGSEGV, "Segv"},
        {SIGUSR2, "Usr2"}, {SIGPIPE, "Pipe"}, {SIGALRM, "Alrm"},     {SIGTERM, "Term"}, {SIGSTKFLT, "Stkflt"},
        {SIGXCPU, "Xcpu"}, {SIGXFSZ, "Xfsz"}, {SIGVTALRM, "Vtalrm"}, {SIGPROF, "Prof"}, {SIGIO, "Io"},
        {SIGPWR, "Pwr"},   {SIGSYS, "Sys"},
    };
    // The lowest and highest real-time signals stand for the whole range.
    cases.push_back({SIGRTMIN, "Rtmin"});
    cases.push_back({SIGRTMAX, "Rtmax"});
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps these three for its own reports: its handler,
    // not ours, ends the process (with status 1).
    std::erase_if(cases, [](const SignalCase& c) { return c.signal == SIGSEGV || c.signal == SIGBUS || c.signal == SIGFPE; });
#endif
    return cases;
}

// The name becomes the last part of the test's name, so it must be unique and made of characters
// GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal, ::testing::ValuesIn(FatalSignals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AtomicFileTest, AnIgnoredSignalStaysIgnored) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
        // Constructed after the signal is set to be ignored, so that AtomicFile meets that setting
        // already in place.
        AtomicFile file(dir_ / "out", {});
        ::raise(SIGHUP);
        file.Commit();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Nothing was written, yet the commit still gives the empty file its name, which shows that
    // the child carried on past the signal.
    EXPECT_EQ(Entries(), std::vector<std::string>{"out"});
}

}  // namespace
}  // namespace files

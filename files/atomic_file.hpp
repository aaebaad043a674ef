#pragma once
// The one way the project writes a file: under a temporary name beside it,
// renamed to its own name only when complete, so the name never holds a
// half-written file. Whatever goes wrong (an exception, Abort, a fatal
// signal) removes the temporary.
//
// What the name holds decides how it is written:
//   - nothing: a new file, 0666 less the umask;
//   - a regular file: refused unless `overwrite`, else replaced whole,
//     keeping its permission bits. A symbolic link is followed and its
//     target replaced; the link stays a link;
//   - a folder: refused;
//   - a device or named pipe (/dev/null, a terminal, a FIFO): written into
//     directly, with or without `overwrite`, since that destroys nothing;
//   - the name of an open descriptor (/dev/stdout, /dev/stderr, /dev/fd/N,
//     /proc/self/fd/N): written into that descriptor as the shell set it up.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace files {

// A file that cannot be written, with a one-line reason naming it.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// "'X' already exists": refused without `overwrite`.
class FileExistsError : public FileError {
public:
    using FileError::FileError;
};

struct AtomicFileOptions {
    bool overwrite = false;  // replace an existing regular file
    // The writer seeks and reads back (to fill in a header's lengths at the
    // end): fd() is then always a regular file of its own, and a direct
    // target gets the bytes from an unnamed spool file at Commit (in
    // TMPDIR; where that cannot take it, /tmp, then the target's folder).
    bool needsSeek = false;
    // Called when a write into a pipe or terminal is interrupted by a signal;
    // may throw to give up (a stop request). Otherwise the write goes on.
    std::function<void()> onInterrupt = {};
    // Called by Commit once the bytes are flushed, just before the file
    // takes its name; may throw to give up (a stop asked for during a long
    // flush), and the file is then not made.
    std::function<void()> beforeNaming = {};
};

class AtomicFile {
public:
    // Opens the way to `path`. Throws FileError: "'X' already exists",
    // "'X' is a folder", "cannot create 'X': <reason>". Opening a named pipe
    // waits for its reader.
    AtomicFile(std::filesystem::path path, AtomicFileOptions options);
    ~AtomicFile();  // Abort, unless committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Where to write, at offset 0; valid until Commit or Abort. A writer
    // that writes into it itself must check every write; Write and WriteAt
    // do that for it.
    int fd() const { return spool_ >= 0 ? spool_ : fd_; }
    // A device, pipe or descriptor: written into as it is, no temporary.
    bool direct() const { return direct_; }
    const std::filesystem::path& path() const { return path_; }
    // The hidden name the file is written under; empty when direct.
    std::filesystem::path temporaryPath() const;

    // Write writes all of bytes at fd()'s offset, across short writes,
    // calling onInterrupt (it may throw) when a signal interrupts a pipe;
    // WriteAt writes them at `offset` of a temporary or spool. The first
    // failure is kept: later writes give it back without writing, and
    // Commit refuses the file. Return 0, or the errno of the failure.
    int Write(std::span<const unsigned char> bytes);
    int WriteAt(std::span<const unsigned char> bytes, std::uint64_t offset);
    int writeError() const { return writeError_; }

    // Completes the file: copies the spool, flushes, closes and gives the
    // file its name. Without overwrite, never replaces a file that appeared
    // meanwhile ("'X' already exists"). On failure the temporary is removed
    // and FileError thrown.
    void Commit();
    // Removes the temporary (a direct target keeps what was written). Safe to
    // call more than once, and after a failed Commit.
    void Abort() noexcept;
    // Empty, or what Abort could not remove, to end a message with:
    // "; the temporary 'd/.x.wav.AbCd12' could not be removed: <reason>".
    // FileError's messages end with it already.
    const std::string& leftover() const { return leftover_; }

private:
    void OpenDirect(int fd, const std::optional<std::filesystem::path>& target);
    void OpenTemporary(const std::filesystem::path& target, bool replacing);
    void CopySpool();
    void Publish();
    [[noreturn]] void Fail(const std::string& what);
    [[noreturn]] void FailExists();

    std::filesystem::path path_;
    AtomicFileOptions options_;
    int fd_ = -1;
    int spool_ = -1;         // unnamed file the bytes wait in, if any
    bool direct_ = false;
    int dirFd_ = -1;         // the folder of the final name
    std::filesystem::path dir_;
    std::string finalName_;  // in dirFd_ (a link's target for a link)
    std::string tempName_;   // in dirFd_
    int slot_ = -1;          // in the registry the signal handlers read
    int writeError_ = 0;     // the first failed Write or WriteAt
    std::string leftover_;
    bool done_ = false;
};

// Whether `path` names a device, a pipe or an open descriptor: what
// AtomicFile writes into directly.
bool IsDirectTarget(const std::filesystem::path& path);

// Writes all of bytes to fd, across short writes; on EINTR calls
// onInterrupt (if any, it may throw) and goes on. Returns 0, or the errno
// of the failure. AtomicFile::Write is this, remembered.
int WriteAll(int fd, std::span<const unsigned char> bytes, const std::function<void()>& onInterrupt = {});

// Async-signal-safe: removes every live temporary. For a signal handler of
// the program's own that ends the process.
void RemoveTemporaries() noexcept;

// Installs, once, for each signal whose default action ends the process
// (HUP, INT, QUIT, ILL, TRAP, ABRT, BUS, FPE, USR1, SEGV, USR2, PIPE, ALRM,
// TERM, STKFLT, XCPU, XFSZ, VTALRM, PROF, IO, PWR, SYS and the real-time
// signals) and is at its default, a handler that removes the live
// temporaries and ends the process by the same signal, its default action
// re-raised. While it runs every one of those signals is held, so a second
// one (timeout's TERM, TERM, CONT) cannot cut the clean-up short. Every
// AtomicFile calls it.
void RemoveTemporariesOnFatalSignals();

}  // namespace files

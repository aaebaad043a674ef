#include "export/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace exports {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// Gives the finished file its name; without overwrite, never replaces one
// that appeared meanwhile.
bool Publish(const std::string& from, const std::string& to, bool overwrite) {
    if (!overwrite) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

void WriteOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw std::runtime_error(Quoted(path) + " is a directory");
    if (!overwrite && ::lstat(path.c_str(), &st) == 0) throw std::runtime_error(Quoted(path) + " already exists");

    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create " + Quoted(path) + ": " + std::strerror(errno));
    const std::string temporary = name.data();
    const auto fail = [&](const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw std::runtime_error(what);
    };
    // mkstemp makes the file private; give it the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    if (::close(fd) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + Quoted(path) + ": " + std::strerror(errno));
    }
    if (!Publish(temporary, path, overwrite)) {
        const int error = errno;
        ::unlink(temporary.c_str());
        if (error == EEXIST) throw std::runtime_error(Quoted(path) + " already exists");
        throw std::runtime_error("cannot create " + Quoted(path) + ": " + std::strerror(error));
    }
}

}  // namespace exports

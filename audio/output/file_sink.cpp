#include "audio/output/file_sink.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace audio::output {
namespace {

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::string ErrnoText() { return std::strerror(errno); }

int SndfileFormat(const FileSinkOptions& options) {
    const bool isFloat = options.encoding == SampleEncoding::Float32;
    switch (options.format) {
        case FileFormat::Wav:
            return SF_FORMAT_WAV | (isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
        case FileFormat::Flac:
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        case FileFormat::Raw:
            return SF_FORMAT_RAW | SF_ENDIAN_LITTLE | (isFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    }
    return 0;
}

// Gives the finished file its name; without overwrite, never replaces one
// that appeared meanwhile.
bool Publish(const std::filesystem::path& from, const std::filesystem::path& to, bool overwrite) {
    if (!overwrite) {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        // The file system cannot do it atomically.
        struct stat st;
        if (::lstat(to.c_str(), &st) == 0) {
            errno = EEXIST;
            return false;
        }
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

std::optional<FileFormat> FileFormatFromName(std::string_view name) {
    if (name == "wav") return FileFormat::Wav;
    if (name == "flac") return FileFormat::Flac;
    if (name == "raw") return FileFormat::Raw;
    return std::nullopt;
}

std::optional<FileFormat> FileFormatFromPath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".wav") return FileFormat::Wav;
    if (ext == ".flac") return FileFormat::Flac;
    if (ext == ".raw" || ext == ".pcm") return FileFormat::Raw;
    return std::nullopt;
}

FileSink::FileSink(std::filesystem::path path, int sampleRate, FileSinkOptions options)
    : AudioSink(sampleRate), path_(std::move(path)), options_(options) {
    if (options.format == FileFormat::Flac && options.encoding == SampleEncoding::Float32) {
        throw std::runtime_error("FLAC cannot hold 32-bit float samples: use WAV, or 16-bit integers");
    }
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw std::runtime_error(Quoted(path_) + " is a directory");
    }
    if (!options.overwrite && ::lstat(path_.c_str(), &st) == 0) {
        throw std::runtime_error(Quoted(path_) + " already exists");
    }

    const std::filesystem::path dir = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
    std::string pattern = (dir / ("." + path_.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) throw std::runtime_error("cannot create " + Quoted(path_) + ": " + ErrnoText());
    temporary_ = name.data();
    // mkstemp makes the file private; give it the permissions of a new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormat(options_);
    file_ = ::sf_open_fd(fd_, SFM_WRITE, &info, SF_FALSE);
    if (file_ == nullptr) Fail("cannot write " + Quoted(path_) + ": " + ::sf_strerror(nullptr));
}

FileSink::~FileSink() { Abort(); }

void FileSink::WriteSamples(std::span<const float> samples) {
    if (done_) throw std::logic_error("FileSink: write after Finish or Abort");
    const auto count = static_cast<sf_count_t>(samples.size());
    sf_count_t written;
    if (options_.encoding == SampleEncoding::Int16) {
        // Converted here, by the same rule as raw output.
        shorts_.resize(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) shorts_[i] = ToInt16(samples[i]);
        written = ::sf_write_short(file_, shorts_.data(), count);
    } else {
        written = ::sf_write_float(file_, samples.data(), count);
    }
    if (written != count) Fail("cannot write " + Quoted(path_) + ": " + ::sf_strerror(file_));
}

void FileSink::Finish() {
    ThrowIfStopped();
    if (done_) throw std::logic_error("FileSink: Finish after Finish or Abort");
    const int closed = ::sf_close(file_);
    file_ = nullptr;
    if (closed != 0) Fail("cannot write " + Quoted(path_) + ": " + ::sf_error_number(closed));
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        Fail("cannot write " + Quoted(path_) + ": " + ErrnoText());
    }
    fd_ = -1;
    if (!Publish(temporary_, path_, options_.overwrite)) {
        if (errno == EEXIST) Fail(Quoted(path_) + " already exists");
        Fail("cannot create " + Quoted(path_) + ": " + ErrnoText());
    }
    done_ = true;
}

void FileSink::Abort() noexcept {
    if (done_) return;
    done_ = true;
    if (file_ != nullptr) ::sf_close(file_);
    file_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void FileSink::Fail(const std::string& what) {
    Abort();
    throw std::runtime_error(what);
}

}  // namespace audio::output

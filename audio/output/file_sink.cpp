#include "audio/output/file_sink.hpp"

#include "audio/output/sndfile_api.hpp"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "audio/output/raw_sink.hpp"

namespace audio::output {
namespace {

// Samples handed to libsndfile or the descriptor at a time: 64 KB of
// 16-bit samples.
constexpr std::size_t BlockSamples = 1 << 15;

std::string Quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

std::size_t SampleBytes(SampleEncoding encoding) {
    switch (encoding) {
        case SampleEncoding::Int16:
            return 2;
        case SampleEncoding::Float32:
            return 4;
    }
    return 0;
}

// The row for the options, once it is known the format can hold them.
const FileFormatInfo& CheckedFormat(const FileSinkOptions& options, int sampleRate) {
    const FileFormatInfo& info = FormatInfo(options.format);
    if (!FormatAvailable(options.format))
        throw std::runtime_error("the libsndfile in use (" + std::string(Sndfile().sf_version_string()) + ") cannot write " +
                                 std::string(info.title) + " files");
    if (options.encoding == SampleEncoding::Float32 && !info.takesFloat) {
        std::vector<std::string> floats;
        for (const FileFormatInfo& row : FileFormats())
            if (row.takesFloat) floats.push_back(Upper(row.name));
        const std::string others = Listed(floats);
        if (info.lossy)
            throw std::runtime_error(std::string(info.title) + " is a lossy code with no sample format: --float " +
                                     "applies to " + others);
        throw std::runtime_error(Upper(info.name) + " holds 16-bit integers only: use " + others +
                                 " for 32-bit float samples");
    }
    if (options.quality && !info.lossy) {
        std::vector<std::string> lossy;
        for (const FileFormatInfo& row : FileFormats())
            if (row.lossy) lossy.emplace_back(row.name);
        throw std::runtime_error("--quality: " + Upper(info.name) + " has no quality to set; it applies to " +
                                 Listed(lossy, " and "));
    }
    if (!info.rates.empty() && std::find(info.rates.begin(), info.rates.end(), sampleRate) == info.rates.end()) {
        std::vector<std::string> rates;
        for (int rate : info.rates) rates.push_back(std::to_string(rate));
        throw std::runtime_error(std::string(info.title) + " takes a sample rate of " + Listed(rates) + " Hz: give " +
                                 "--samplerate 48000");
    }
    return info;
}

// Little-endian fields into a header of fixed size.
class HeaderBytes {
public:
    void Tag(const char (&tag)[5]) {
        for (int i = 0; i < 4; ++i) Put(static_cast<unsigned char>(tag[i]), 1);
    }
    void Put(std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bytes_[size_++] = static_cast<unsigned char>(value >> (8 * i));
    }
    std::size_t size() const { return size_; }
    void PutAt(std::size_t at, std::uint64_t value) {
        for (int i = 0; i < 8; ++i) bytes_[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
    }
    std::span<const unsigned char> bytes() const { return std::span(bytes_).first(size_); }

private:
    std::array<unsigned char, 128> bytes_{};
    std::size_t size_ = 0;
};

// An RF64 header for mono samples: the WAV layout with its 32-bit lengths
// set to all ones and the true lengths in a "ds64" chunk. The same size
// whatever the lengths, so it can be rewritten at the end.
HeaderBytes Rf64Header(int sampleRate, SampleEncoding encoding, std::uint64_t dataBytes) {
    const auto width = static_cast<std::uint32_t>(SampleBytes(encoding));
    const bool isFloat = encoding == SampleEncoding::Float32;
    HeaderBytes h;
    h.Tag("RF64");
    h.Put(0xFFFFFFFFu, 4);
    h.Tag("WAVE");
    h.Tag("ds64");
    h.Put(28, 4);
    const std::size_t riffSizeAt = h.size();
    h.Put(0, 8);  // RIFF size, below
    h.Put(dataBytes, 8);
    h.Put(dataBytes / width, 8);  // frames
    h.Put(0, 4);                  // no table of other long chunks
    h.Tag("fmt ");
    h.Put(16, 4);
    h.Put(isFloat ? 3 : 1, 2);  // IEEE float or integer PCM
    h.Put(1, 2);                // mono
    h.Put(static_cast<std::uint32_t>(sampleRate), 4);
    h.Put(static_cast<std::uint32_t>(sampleRate) * width, 4);
    h.Put(width, 2);
    h.Put(width * 8, 2);
    if (isFloat) {  // required beside a format other than integer PCM
        h.Tag("fact");
        h.Put(4, 4);
        h.Put(0xFFFFFFFFu, 4);
    }
    h.Tag("data");
    h.Put(0xFFFFFFFFu, 4);
    h.PutAt(riffSizeAt, h.size() + dataBytes - 8);
    return h;
}

bool ReadAt(int fd, unsigned char* to, std::size_t n, std::uint64_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) errno = EIO;  // shorter than it was: no reason of its own
        if (got <= 0) return false;
        to += got;
        n -= static_cast<std::size_t>(got);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

}  // namespace

// libsndfile's way into the file: its writes become the file's checked
// writes, its seeks and reads go to the same descriptor. Nothing may be
// thrown through the library: a stop asked for during a write is kept
// here and thrown once the library has returned.
struct FileSink::LibraryIo {
    files::AtomicFile& file;
    std::exception_ptr thrown = nullptr;

    static LibraryIo& Of(void* user) { return *static_cast<LibraryIo*>(user); }
    static sf_count_t Length(void* user) {
        struct stat st;
        return ::fstat(Of(user).file.fd(), &st) == 0 ? st.st_size : -1;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
        return ::lseek(Of(user).file.fd(), offset, whence);
    }
    static sf_count_t Tell(void* user) { return ::lseek(Of(user).file.fd(), 0, SEEK_CUR); }
    static sf_count_t Read(void* to, sf_count_t count, void* user) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(Of(user).file.fd(), static_cast<char*>(to) + done,
                                     static_cast<std::size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += n;
        }
        return done;
    }
    static sf_count_t Write(const void* from, sf_count_t count, void* user) {
        LibraryIo& io = Of(user);
        if (io.thrown) return 0;
        try {
            const int error = io.file.Write({static_cast<const unsigned char*>(from), static_cast<std::size_t>(count)});
            return error == 0 ? count : 0;
        } catch (...) {
            io.thrown = std::current_exception();
            return 0;
        }
    }
    static SF_VIRTUAL_IO* Calls() {
        static SF_VIRTUAL_IO calls{Length, Seek, Read, Write, Tell};
        return &calls;
    }
};

FileSink::FileSink(std::filesystem::path path, int sampleRate, FileSinkOptions options)
    : AudioSink(sampleRate), options_(options) {
    const FileFormatInfo& info = CheckedFormat(options_, sampleRate);
    streamed_ = options_.knownSamples && info.streamsWithLength;
    // libsndfile goes back to complete a header, so it needs a file of its
    // own; raw samples and a WAV file of known length go straight to the
    // target, a pipe included.
    file_.emplace(std::move(path), files::AtomicFileOptions{.overwrite = options_.overwrite,
                                                            .needsSeek = info.sndfileFormat != 0 && !streamed_,
                                                            .onInterrupt = [this] { ThrowIfStopped(); },
                                                            .beforeNaming = [this] { ThrowIfStopped(); }});
    pending_.reserve(BlockSamples);
    if (streamed_) {
        WriteStreamHeader();
        return;
    }
    if (info.sndfileFormat == 0) return;
    SF_INFO sf{};
    sf.samplerate = sampleRate;
    sf.channels = 1;
    const int samples = options_.encoding == SampleEncoding::Float32 ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
    sf.format = info.sndfileFormat | (info.sndfileCodec != 0 ? info.sndfileCodec : samples);
    io_.reset(new LibraryIo{*file_});
    sndfile_ = Sndfile().sf_open_virtual(LibraryIo::Calls(), SFM_WRITE, &sf, io_.get());
    CheckWritten(sndfile_ != nullptr);
    if (options_.quality) {
        if (options_.format == FileFormat::Mp3) {
            int mode = SF_BITRATE_MODE_VARIABLE;
            Sndfile().sf_command(sndfile_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        }
        double q = *options_.quality / 10;
        if (Sndfile().sf_command(sndfile_, SFC_SET_VBR_ENCODING_QUALITY, &q, sizeof q) != SF_TRUE)
            Fail("cannot set the quality of " + Quoted(file_->path()) + ": libsndfile's " + std::string(info.title) +
                 " encoder does not take it");
    }
    const off_t header = ::lseek(file_->fd(), 0, SEEK_CUR);
    headerBytes_ = header > 0 ? static_cast<std::uint64_t>(header) : 0;
}

FileSink::~FileSink() { Abort(); }

void FileSink::WriteSamples(std::span<const float> samples) {
    if (done_) throw std::logic_error("FileSink: write after Finish or Abort");
    while (!samples.empty()) {
        const std::size_t n = std::min(samples.size(), BlockSamples - pending_.size());
        pending_.insert(pending_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
        samples = samples.subspan(n);
        if (pending_.size() == BlockSamples) Flush();
    }
}

void FileSink::Flush() {
    if (pending_.empty()) return;
    const std::uint64_t bytes = pending_.size() * SampleBytes(options_.encoding);
    // Only WAV is bounded; its row switches it to RF64 on the way.
    switch (options_.format) {
        case FileFormat::Wav:
            if (!streamed_ && !rf64_ && headerBytes_ + dataBytes_ + bytes > options_.largestWav) SwitchToRf64();
            break;
        case FileFormat::Rf64:
        case FileFormat::Flac:
        case FileFormat::Aiff:
        case FileFormat::Ogg:
        case FileFormat::Opus:
        case FileFormat::Mp3:
        case FileFormat::Raw:
            break;
    }
    if (sndfile_ != nullptr) {
        const auto count = static_cast<sf_count_t>(pending_.size());
        sf_count_t written;
        if (options_.encoding == SampleEncoding::Int16 && !FormatInfo(options_.format).lossy) {
            // Converted here, by the same rule as raw output.
            shorts_.resize(pending_.size());
            ToInt16(pending_, shorts_.data());
            written = Sndfile().sf_write_short(sndfile_, shorts_.data(), count);
        } else {
            written = Sndfile().sf_write_float(sndfile_, pending_.data(), count);
        }
        CheckWritten(written == count);
    } else {
        bytes_.clear();
        EncodeLittleEndian(pending_, options_.encoding, bytes_);
        WriteBytes(bytes_);
    }
    dataBytes_ += bytes;
    pending_.clear();
}

void FileSink::WriteBytes(std::span<const unsigned char> bytes) {
    if (file_->Write(bytes) != 0) CheckWritten(true);
}

// After each call into libsndfile, and after any write: a stop asked for
// meanwhile, then a failed write (the real reason, which the library may
// not have seen), then the library's own failure, in words of ours.
void FileSink::CheckWritten(bool succeeded) {
    if (io_ && io_->thrown) {
        const std::exception_ptr thrown = io_->thrown;
        io_->thrown = nullptr;
        Abort();
        std::rethrow_exception(thrown);
    }
    if (const int error = file_->writeError(); error != 0)
        Fail("cannot write " + Quoted(file_->path()) + ": " + std::strerror(error));
    if (!succeeded)
        Fail("cannot write " + Quoted(file_->path()) + ": libsndfile failed to write it as " +
             std::string(FormatInfo(options_.format).title));
}

// From here on the file is written here: libsndfile completes the WAV file
// so far, the samples move up to make room for the larger header, and the
// rest is appended behind them.
void FileSink::SwitchToRf64() {
    const std::string cannot = "cannot write " + Quoted(file_->path()) + " as RF64: ";
    const int closed = Sndfile().sf_close(sndfile_);
    sndfile_ = nullptr;
    CheckWritten(closed == 0);
    const int fd = file_->fd();
    struct stat st;
    if (::fstat(fd, &st) != 0) Fail(cannot + std::strerror(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // The WAV file ends with its samples, right behind "data" and their length.
    unsigned char tag[8];
    if (size < dataBytes_ + 8 || !ReadAt(fd, tag, 8, size - dataBytes_ - 8) || std::memcmp(tag, "data", 4) != 0 ||
        (tag[4] | tag[5] << 8 | tag[6] << 16 | static_cast<std::uint32_t>(tag[7]) << 24) != dataBytes_) {
        Fail(cannot + "the WAV file is not laid out as expected");
    }
    const std::uint64_t from = size - dataBytes_;
    const std::uint64_t to = Rf64Header(sampleRate(), options_.encoding, 0).size();
    std::vector<unsigned char> block(1 << 20);
    const auto move = [&](std::uint64_t offset, std::size_t n) {
        if (!ReadAt(fd, block.data(), n, from + offset)) Fail(cannot + std::strerror(errno));
        if (file_->WriteAt(std::span(block).first(n), to + offset) != 0) CheckWritten(true);
    };
    if (to > from) {  // from the end, so nothing is overwritten before it moved
        for (std::uint64_t left = dataBytes_; left > 0;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            left -= n;
            move(left, n);
        }
    } else {
        for (std::uint64_t done = 0; done < dataBytes_;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(dataBytes_ - done, block.size()));
            move(done, n);
            done += n;
        }
        if (::ftruncate(fd, static_cast<off_t>(to + dataBytes_)) != 0) Fail(cannot + std::strerror(errno));
    }
    headerBytes_ = to;
    rf64_ = true;
    WriteRf64Header();
    if (::lseek(fd, static_cast<off_t>(to + dataBytes_), SEEK_SET) < 0) Fail(cannot + std::strerror(errno));
}

void FileSink::WriteRf64Header() {
    const HeaderBytes header = Rf64Header(sampleRate(), options_.encoding, dataBytes_);
    if (file_->WriteAt(header.bytes(), 0) != 0) CheckWritten(true);
}

// The header of a WAV file whose samples are known in number: for 16-bit
// samples the 44 bytes libsndfile writes; for float, format tag 3 with its
// extension size and the "fact" chunk beside it (libsndfile's PEAK chunk
// needs the samples first, so it is left out); RF64 past 4 GiB.
void FileSink::WriteStreamHeader() {
    const std::uint64_t width = SampleBytes(options_.encoding);
    const std::uint64_t data = *options_.knownSamples * width;
    const bool isFloat = options_.encoding == SampleEncoding::Float32;
    HeaderBytes h;
    const std::uint64_t header = isFloat ? 58 : 44;
    if (header + data > options_.largestWav) {
        h = Rf64Header(sampleRate(), options_.encoding, data);
    } else {
        h.Tag("RIFF");
        h.Put(header + data - 8, 4);
        h.Tag("WAVE");
        h.Tag("fmt ");
        h.Put(isFloat ? 18 : 16, 4);
        h.Put(isFloat ? 3 : 1, 2);
        h.Put(1, 2);
        h.Put(static_cast<std::uint32_t>(sampleRate()), 4);
        h.Put(static_cast<std::uint32_t>(sampleRate()) * width, 4);
        h.Put(width, 2);
        h.Put(width * 8, 2);
        if (isFloat) {
            h.Put(0, 2);  // a format other than integer PCM says its extension's size, 0
            h.Tag("fact");
            h.Put(4, 4);
            h.Put(*options_.knownSamples, 4);
        }
        h.Tag("data");
        h.Put(data, 4);
    }
    headerBytes_ = h.size();
    WriteBytes(h.bytes());
}

void FileSink::Finish() {
    ThrowIfStopped();
    if (done_) throw std::logic_error("FileSink: Finish after Finish or Abort");
    Flush();
    if (dataBytes_ == 0 && !FormatInfo(options_.format).holdsNoSound)
        Fail("cannot write " + Quoted(file_->path()) + ": there is no sound, and " +
             std::string(FormatInfo(options_.format).title) + " has no file for none");
    if (streamed_ && dataBytes_ != *options_.knownSamples * SampleBytes(options_.encoding))
        Fail("cannot write " + Quoted(file_->path()) + ": the sound is not the length its header gives");
    if (sndfile_ != nullptr) {
        const int closed = Sndfile().sf_close(sndfile_);
        sndfile_ = nullptr;
        CheckWritten(closed == 0);
    }
    if (rf64_) WriteRf64Header();
    try {
        file_->Commit();
    } catch (...) {
        done_ = true;
        throw;
    }
    done_ = true;
}

void FileSink::Abort() noexcept {
    if (done_) return;
    done_ = true;
    if (sndfile_ != nullptr) Sndfile().sf_close(sndfile_);
    sndfile_ = nullptr;
    if (file_) file_->Abort();
}

void FileSink::Fail(const std::string& what) {
    Abort();
    throw std::runtime_error(what + (file_ ? file_->leftover() : std::string()));
}

}  // namespace audio::output

#pragma once
// Sound files, written through files::AtomicFile: under a hidden temporary
// name, renamed when complete, so the requested name never holds a
// half-written file; Abort, a write error or a destructor without Finish
// remove the temporary. WAV and FLAC go through libsndfile, raw samples are
// written here. Samples are gathered and handed on in large blocks.
//
// Every byte, libsndfile's too, goes through the file's checked writes
// (files::AtomicFile::Write): the library's encoders do not all look at
// what a write returned, so a failed write is caught here, after each call
// into the library, and told in one line ("cannot write 'x.mp3': No space
// left on device").
//
// A WAV file that would pass 4 GiB, where its 32-bit lengths end, becomes an
// RF64 file (the same layout with 64-bit lengths) when it gets there; below
// that, the file is plain WAV. The other formats (RF64 from the start,
// AIFF, FLAC, Ogg Vorbis, Opus, MP3) are libsndfile's; the lossy ones take
// the float samples as they are.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_sink.hpp"
#include "audio/output/file_formats.hpp"
#include "files/atomic_file.hpp"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace audio::output {

// The largest file that WAV's 32-bit lengths describe.
inline constexpr std::uint64_t MaxWavBytes = 0xFFFFFFFFu;

struct FileSinkOptions {
    FileFormat format = FileFormat::Wav;
    SampleEncoding encoding = SampleEncoding::Int16;
    bool overwrite = false;                  // replace an existing file
    std::uint64_t largestWav = MaxWavBytes;  // larger: RF64 (lowered by tests)
    std::optional<double> quality{};         // 0 to 10, for the lossy formats; none: the library's default
    // The number of samples to come, when it is known before the first: a
    // WAV file is then written front to back, its header first and right
    // (so that it can go into a pipe), as RF64 past 4 GiB.
    std::optional<std::uint64_t> knownSamples{};
};

class FileSink final : public AudioSink {
public:
    // Throws std::runtime_error with a one-line reason: the format cannot
    // hold the encoding, or what files::AtomicFile throws (the file exists
    // without overwrite, a folder, a directory that cannot take it).
    FileSink(std::filesystem::path path, int sampleRate, FileSinkOptions options);
    ~FileSink() override;

    void Finish() override;  // completes the file and gives it its name
    void Abort() noexcept override;

    const std::filesystem::path& path() const { return file_->path(); }
    std::filesystem::path temporaryPath() const { return file_->temporaryPath(); }

private:
    void WriteSamples(std::span<const float> samples) override;
    void Flush();
    void WriteBytes(std::span<const unsigned char> bytes);
    void SwitchToRf64();
    void WriteRf64Header();
    void WriteStreamHeader();
    void CheckWritten(bool succeeded);
    [[noreturn]] void Fail(const std::string& what);

    FileSinkOptions options_;
    std::optional<files::AtomicFile> file_;
    struct LibraryIo;
    std::unique_ptr<LibraryIo> io_;      // what libsndfile writes through
    sf_private_tag* sndfile_ = nullptr;  // while libsndfile writes the file
    bool rf64_ = false;                  // written here as RF64 since it grew past largestWav
    bool streamed_ = false;              // WAV of a known length, written here front to back
    std::uint64_t headerBytes_ = 0;      // before the samples
    std::uint64_t dataBytes_ = 0;        // samples written so far
    std::vector<float> pending_;         // not yet handed on
    std::vector<std::int16_t> shorts_;
    std::vector<unsigned char> bytes_;
    bool done_ = false;
};

}  // namespace audio::output

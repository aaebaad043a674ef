#pragma once
// Sound files through libsndfile. The file is written under a hidden
// temporary name in the target's directory and renamed to its own name only
// when complete, so the requested name never holds a half-written file:
// Abort, a write error or a destructor without Finish delete the temporary.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "audio/audio_sink.hpp"

struct sf_private_tag;  // libsndfile's SNDFILE

namespace audio::output {

enum class FileFormat { Wav, Flac, Raw };

std::optional<FileFormat> FileFormatFromName(std::string_view name);  // "wav", "flac", "raw"
// By the extension, in any case: .wav, .flac, .raw or .pcm.
std::optional<FileFormat> FileFormatFromPath(const std::filesystem::path& path);

struct FileSinkOptions {
    FileFormat format = FileFormat::Wav;
    SampleEncoding encoding = SampleEncoding::Int16;  // FLAC holds integers only
    bool overwrite = false;                           // replace an existing file
};

class FileSink final : public AudioSink {
public:
    // Throws std::runtime_error with a one-line reason: the file exists
    // (without overwrite), its directory cannot take it, or the format
    // cannot hold the encoding.
    FileSink(std::filesystem::path path, int sampleRate, FileSinkOptions options);
    ~FileSink() override;

    void Finish() override;  // completes the file and gives it its name
    void Abort() noexcept override;

    const std::filesystem::path& path() const { return path_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    void WriteSamples(std::span<const float> samples) override;
    [[noreturn]] void Fail(const std::string& what);

    std::filesystem::path path_;
    std::filesystem::path temporary_;
    FileSinkOptions options_;
    int fd_ = -1;
    sf_private_tag* file_ = nullptr;
    bool done_ = false;
    std::vector<std::int16_t> shorts_;
};

}  // namespace audio::output

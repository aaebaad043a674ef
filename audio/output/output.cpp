#include "audio/output/output.hpp"

#include <unistd.h>

#include "audio/output/raw_sink.hpp"
#include "files/atomic_file.hpp"

namespace audio::output {

std::unique_ptr<AudioSink> OpenOutput(const OutputTarget& target, int sampleRate) {
    std::string path = target.path;
    std::optional<FileFormat> format = target.format;
    if (path == "-") {
        format = format.value_or(FileFormat::Raw);
        if (!FormatInfo(*format).streams && !(FormatInfo(*format).streamsWithLength && target.knownSamples)) {
            throw std::runtime_error("standard output takes raw samples, or a WAV file (--format wav)");
        }
        if (*format == FileFormat::Raw) return std::make_unique<RawSink>(STDOUT_FILENO, sampleRate, target.encoding);
        path = "/dev/stdout";  // another format that streams: written as a file into the descriptor
    }
    if (!format) format = FileFormatFromPath(path);
    // A device or a pipe (/dev/null, /dev/stdout) has no file type of its
    // own: it takes raw samples, as standard output does.
    if (!format && files::IsDirectTarget(path)) format = FileFormat::Raw;
    if (!format) throw std::runtime_error("cannot tell the file type of '" + path + "': name it " + FileExtensionList());
    return std::make_unique<FileSink>(
        path, sampleRate,
        FileSinkOptions{.format = *format,
                        .encoding = target.encoding,
                        .overwrite = target.overwrite,
                        .quality = target.quality,
                        .knownSamples = target.path == "-" ? target.knownSamples : std::nullopt});
}

bool NeedsLength(const OutputTarget& target) {
    return target.path == "-" && target.format && FormatInfo(*target.format).streamsWithLength;
}

}  // namespace audio::output

#include "audio/output/output.hpp"

#include <unistd.h>

#include "audio/output/raw_sink.hpp"

namespace audio::output {

std::unique_ptr<AudioSink> OpenOutput(const OutputTarget& target, int sampleRate) {
    if (target.path == "-") {
        if (target.format && *target.format != FileFormat::Raw) {
            throw std::runtime_error("standard output takes raw samples only");
        }
        return std::make_unique<RawSink>(STDOUT_FILENO, sampleRate, target.encoding);
    }
    const std::optional<FileFormat> format = target.format ? target.format : FileFormatFromPath(target.path);
    if (!format) {
        throw std::runtime_error("cannot tell the file type of '" + target.path + "': name it .wav, .flac or .raw");
    }
    return std::make_unique<FileSink>(target.path, sampleRate,
                                      FileSinkOptions{*format, target.encoding, target.overwrite});
}

}  // namespace audio::output

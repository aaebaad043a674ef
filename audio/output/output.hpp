#pragma once
// Opens the sink a command line names: "-" for raw samples on standard
// output, otherwise a file whose format is given or follows from its name
// (a device or pipe without a known extension, such as /dev/null, takes raw
// samples).
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_sink.hpp"
#include "audio/output/file_sink.hpp"

namespace audio::output {

struct OutputTarget {
    std::string path;                   // "-": standard output
    std::optional<FileFormat> format{};  // none: from the file name
    SampleEncoding encoding = SampleEncoding::Int16;
    bool overwrite = false;
    std::optional<double> quality{};            // FileSinkOptions::quality
    std::optional<std::uint64_t> knownSamples{};  // FileSinkOptions::knownSamples; see NeedsLength
};

// Whether the target must be told the number of samples before the first:
// a WAV file on standard output.
bool NeedsLength(const OutputTarget& target);

// Throws std::runtime_error with a one-line reason (unknown file type, a
// format standard output cannot take, or what FileSink throws).
std::unique_ptr<AudioSink> OpenOutput(const OutputTarget& target, int sampleRate);

}  // namespace audio::output

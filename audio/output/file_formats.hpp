#pragma once
// The sound file formats, one row each: the name --format takes, the
// extensions a file name is told by, and what the format can hold. The CLI's
// choices and every message listing formats are built from the table; a new
// format is a row here and its case in FileSink.
#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace audio::output {

enum class FileFormat { Wav, Rf64, Flac, Aiff, Ogg, Opus, Mp3, Raw };

struct FileFormatInfo {
    FileFormat format;
    std::string_view name;                       // "wav": --format, messages
    std::string_view title;                      // "Ogg Vorbis": help texts
    std::array<std::string_view, 2> extensions;  // lower case, with the dot; the first is the usual one
    int sndfileFormat;  // libsndfile's major format; 0: headerless samples, written by FileSink itself
    int sndfileCodec;   // libsndfile's subtype; 0: 16-bit or float samples, as asked
    bool takesFloat;    // holds 32-bit float samples (else 16-bit integers only, or a lossy code)
    bool streams;       // written front to back, never going back: may go to standard output
    bool streamsWithLength;  // streams when the length is known before the first sample (WAV's header)
    bool lossy;              // --quality applies
    // A file of no samples is a valid file (FLAC's and MP3's encoders write
    // nothing at all without samples, Opus's a stream readers refuse).
    bool holdsNoSound;
    std::span<const int> rates;  // the sample rates it takes; empty: any
};
// Every format, in the order messages list them.
std::span<const FileFormatInfo> FileFormats();
const FileFormatInfo& FormatInfo(FileFormat format);

std::optional<FileFormat> FileFormatFromName(std::string_view name);
// By the extension, in any case: .wav, .flac, .ogg, ...
std::optional<FileFormat> FileFormatFromPath(const std::filesystem::path& path);

// Whether the libsndfile in use writes it (MP3 needs 1.1 built with its
// encoder), asked of the library at run time.
bool FormatAvailable(FileFormat format);
// The formats, for help: "wav, rf64, ..., mp3 (MPEG layer III), raw";
// Available::Asked leaves out those the libsndfile in use cannot write
// (which loads it), Available::Assumed lists every row.
enum class Available { Asked, Assumed };
std::string FileFormatSummary(Available which = Available::Asked);

// The names --format accepts: {"wav", "flac", "raw", ...}.
std::vector<std::string> FileFormatNames();
// For help and messages: "wav, flac or raw"; ".wav, .flac or .raw".
std::string FileFormatNameList();
std::string FileExtensionList();

// Words joined as messages list them: "a, b or c", or with `last` " and ".
std::string Listed(const std::vector<std::string>& items, std::string_view last = " or ");
// A name in capitals, as messages name a format: "wav" -> "WAV".
std::string Upper(std::string_view name);

}  // namespace audio::output

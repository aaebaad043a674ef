#include "audio/output/file_formats.hpp"

#include <sndfile.h>

#include <cctype>

namespace audio::output {
namespace {

constexpr FileFormatInfo Table[] = {
    // format            name    extensions           libsndfile     float  streams
    {FileFormat::Wav, "wav", {".wav"}, SF_FORMAT_WAV, true, false},
    {FileFormat::Flac, "flac", {".flac"}, SF_FORMAT_FLAC, false, false},
    {FileFormat::Raw, "raw", {".raw", ".pcm"}, 0, true, true},
};

// "a, b or c"
std::string Listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace

std::span<const FileFormatInfo> FileFormats() { return Table; }

const FileFormatInfo& FormatInfo(FileFormat format) {
    for (const FileFormatInfo& row : Table)
        if (row.format == format) return row;
    throw std::logic_error("FormatInfo: a format without a row");
}

std::optional<FileFormat> FileFormatFromName(std::string_view name) {
    for (const FileFormatInfo& row : Table)
        if (row.name == name) return row.format;
    return std::nullopt;
}

std::optional<FileFormat> FileFormatFromPath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty()) return std::nullopt;
    for (const FileFormatInfo& row : Table)
        for (std::string_view e : row.extensions)
            if (e == ext) return row.format;
    return std::nullopt;
}

std::vector<std::string> FileFormatNames() {
    std::vector<std::string> names;
    for (const FileFormatInfo& row : Table) names.emplace_back(row.name);
    return names;
}

std::string FileFormatNameList() { return Listed(FileFormatNames()); }

std::string FileExtensionList() {
    std::vector<std::string> extensions;
    for (const FileFormatInfo& row : Table) extensions.emplace_back(row.extensions[0]);
    return Listed(extensions);
}

}  // namespace audio::output

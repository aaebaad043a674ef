/*
 * Answers questions about sound file formats from one constant table: which row belongs to an enum
 * value, a name or a path's extension, and how the formats read in a message. FormatAvailable,
 * with its helper Lists, is where libsndfile is asked what it supports, and FileFormatSummary
 * reaches it only for Available::Asked. The other functions read the table alone, so they give the
 * same answer whatever the library supports.
 */
#include "audio/output/file_formats.hpp"

#include "audio/output/sndfile_api.hpp"

#include <cctype>
#include <stdexcept>

namespace audio::output {
namespace {

constexpr int OpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int Mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// Row order is the order of every list built here, and lookups return the first match. A
// libsndfile format of 0 marks a row that needs no library support. Ogg and Opus share a major
// format, so only the codec tells them apart.
constexpr FileFormatInfo Table[] = {
    // format, name, title, extensions, libsndfile format and codec, float, streams, with length, lossy,
    // holds no sound, rates
    {FileFormat::Wav, "wav", "WAV", {".wav"}, SF_FORMAT_WAV, 0, true, false, true, false, true, {}},
    {FileFormat::Rf64, "rf64", "WAV with 64-bit lengths", {".rf64"}, SF_FORMAT_RF64, 0, true, false, false,
     false, true, {}},
    {FileFormat::Flac, "flac", "FLAC", {".flac"}, SF_FORMAT_FLAC, 0, false, false, false, false, false, {}},
    {FileFormat::Aiff, "aiff", "AIFF", {".aiff", ".aif"}, SF_FORMAT_AIFF, 0, true, false, false, false, true, {}},
    {FileFormat::Ogg, "ogg", "Ogg Vorbis", {".ogg", ".oga"}, SF_FORMAT_OGG, SF_FORMAT_VORBIS, false, false, false,
     true, true, {}},
    {FileFormat::Opus, "opus", "Ogg Opus", {".opus"}, SF_FORMAT_OGG, SF_FORMAT_OPUS, false, false, false, true,
     false, OpusRates},
    {FileFormat::Mp3, "mp3", "MPEG layer III", {".mp3"}, SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, false, false,
     false, true, false, Mp3Rates},
    {FileFormat::Raw, "raw", "headerless little-endian samples", {".raw", ".pcm"}, 0, 0, true, true, false, false,
     true, {}},
};

// Whether libsndfile lists `format` among its majors (or subtypes).
bool Lists(int command, int countCommand, int format) {
    // Stays 0 if the command does not fill it in, and the format then counts as not listed.
    int count = 0;
    Sndfile().sf_command(nullptr, countCommand, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field carries the index in and the format code out, so it must be set afresh on each
        // pass.
        info.format = i;
        if (Sndfile().sf_command(nullptr, command, &info, sizeof info) == 0 && info.format == format) return true;
    }
    return false;
}

}  // namespace

std::span<const FileFormatInfo> FileFormats() { return Table; }

const FileFormatInfo& FormatInfo(FileFormat format) {
    for (const FileFormatInfo& row : Table)
        if (row.format == format) return row;
    throw std::logic_error("FormatInfo: a format without a row");
}

// The match is exact and case-sensitive: "flac" is found, "FLAC" is not.
std::optional<FileFormat> FileFormatFromName(std::string_view name) {
    for (const FileFormatInfo& row : Table)
        if (row.name == name) return row.format;
    return std::nullopt;
}

std::optional<FileFormat> FileFormatFromPath(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. "Tune.FLAC" becomes ".flac" and matches.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext.empty()) return std::nullopt;
    for (const FileFormatInfo& row : Table)
        for (std::string_view e : row.extensions)
            if (e == ext) return row.format;
    return std::nullopt;
}

bool FormatAvailable(FileFormat format) {
    const FileFormatInfo& row = FormatInfo(format);
    if (row.sndfileFormat == 0) return true;
    if (!Lists(SFC_GET_FORMAT_MAJOR, SFC_GET_FORMAT_MAJOR_COUNT, row.sndfileFormat)) return false;
    // The major format alone is not enough for a row with a codec: a library may list Ogg yet lack
    // Opus.
    return row.sndfileCodec == 0 || Lists(SFC_GET_FORMAT_SUBTYPE, SFC_GET_FORMAT_SUBTYPE_COUNT, row.sndfileCodec);
}

std::string FileFormatSummary(Available which) {
    std::vector<std::string> items;
    for (const FileFormatInfo& row : Table) {
        if (which == Available::Asked && !FormatAvailable(row.format)) continue;
        std::string item(row.name);
        // The title is added only when it says more than the name: "flac" stays as it is, "ogg"
        // becomes "ogg (Ogg Vorbis)".
        if (Upper(row.name) != row.title) item += " (" + std::string(row.title) + ")";
        items.push_back(item);
    }
    return Listed(items);
}

std::vector<std::string> FileFormatNames() {
    std::vector<std::string> names;
    for (const FileFormatInfo& row : Table) names.emplace_back(row.name);
    return names;
}

std::string Listed(const std::vector<std::string>& items, std::string_view last) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // `last` replaces the comma before the final item: a, b, c with " or " gives "a, b or c".
        if (i > 0) out += i + 1 == items.size() ? last : ", ";
        out += items[i];
    }
    return out;
}

std::string Upper(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string FileFormatNameList() { return Listed(FileFormatNames()); }

std::string FileExtensionList() {
    std::vector<std::string> extensions;
    // Takes only the first extension, so ".aif" and ".oga" are accepted in paths but not shown;
    // each row needs at least one.
    for (const FileFormatInfo& row : Table) extensions.emplace_back(row.extensions[0]);
    return Listed(extensions);
}

}  // namespace audio::output

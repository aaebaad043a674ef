// The text side of tune files: loading, the row index, the test for text,
// and the compiler-style report of a diagnostic.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tunefile/tune_file.hpp"
#include "music/utf8.hpp"
#include "tunefile/tune_file_internal.hpp"

namespace tunefile {
namespace {

// Reads all of `f`, at most MaxFileBytes; false with `problem` set otherwise.
bool ReadAll(std::FILE* f, std::string& text, std::string& problem) {
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f);
        // Tested before the append, so `text` never grows past MaxFileBytes; a file of exactly
        // that size is still read.
        if (text.size() + n > MaxFileBytes) {
            problem = "the file is larger than " + std::to_string(MaxFileBytes) + " bytes; it is not read";
            return false;
        }
        text.append(buf, n);
        // A short read means the end or an error, and only the ferror test below tells them apart.
        if (n < sizeof buf) break;
    }
    if (std::ferror(f)) {
        problem = std::string("cannot read the file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Files are opened in binary mode so that byte offsets and '\r' come through unchanged on every
// platform. Standard input is not opened here, so it is not closed either.
bool ReadPath(const std::string& path, std::string& text, std::string& problem) {
    if (path == "-") return ReadAll(stdin, text, problem);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        problem = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    // The result is kept rather than returned at once, so that the file is closed after a failure
    // too. ReadAll has already put errno into words by then, so fclose cannot disturb the message.
    const bool ok = ReadAll(f, text, problem);
    std::fclose(f);
    return ok;
}

// Bytes from 0x80 up pass this test, so callers that show a single byte also require it to be
// below 0x80.
bool Printable(unsigned char c) { return c >= 0x20 && c != 0x7F; }

// Files people give in place of a tune, by the bytes they start with (and,
// for the containers, the kind they name a few bytes on).
struct KnownFile {
    std::string_view magic;
    std::size_t kindAt;
    std::string_view kind;
    const char* message;
};

constexpr KnownFile KnownFiles[] = {
    {"RIFF", 8, "WAVE", "this is a WAV sound file, not a tune"},
    {"RF64", 8, "WAVE", "this is a WAV (RF64) sound file, not a tune"},
    {"FORM", 8, "AIFF", "this is an AIFF sound file, not a tune"},
    {"FORM", 8, "AIFC", "this is an AIFF sound file, not a tune"},
    {"fLaC", 0, "", "this is a FLAC sound file, not a tune"},
    {"OggS", 0, "", "this is an Ogg sound file, not a tune"},
    {"ID3", 0, "", "this is an MP3 sound file, not a tune"},
    {"\xFF\xFB", 0, "", "this is an MP3 sound file, not a tune"},
    {"\xFF\xF3", 0, "", "this is an MP3 sound file, not a tune"},
    {"\xFF\xF2", 0, "", "this is an MP3 sound file, not a tune"},
    {".snd", 0, "", "this is an AU sound file, not a tune"},
    {"MThd", 0, "", "this is a MIDI file, not a tune: speaker import makes a tune of it"},
    {"RIFF", 8, "RMID", "this is a MIDI file, not a tune: speaker import makes a tune of it"},
    {"\x89PNG", 0, "", "this is a PNG picture, not a tune"},
    {"\xFF\xD8\xFF", 0, "", "this is a JPEG picture, not a tune"},
    {"GIF8", 0, "", "this is a GIF picture, not a tune"},
    {"%PDF", 0, "", "this is a PDF document, not a tune"},
    {"\x7F" "ELF", 0, "", "this is a program, not a tune"},
    {"MZ", 0, "", "this is a DOS or Windows program, not a tune"},
    {"PK\x03\x04", 0, "", "this is a ZIP archive, not a tune"},
    {"\x1F\x8B", 0, "", "this is a gzip archive, not a tune"},
};

const char* KnownFileMessage(std::string_view text) {
    // The first row whose magic and kind both match wins; a RIFF file of a kind not listed matches
    // none. The min is needed because substr throws when it starts past the end: a file holding
    // just "RIFF" is cut at 4 instead of 8, leaving nothing to match "WAVE".
    for (const KnownFile& f : KnownFiles)
        if (text.starts_with(f.magic) && text.substr(std::min(f.kindAt, text.size())).starts_with(f.kind))
            return f.message;
    return nullptr;
}

// Rows longer than this are shown as a window around the caret.
constexpr std::size_t ShownWidth = 160;

}  // namespace

Source::Source(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
    // The byte order mark goes before the rows are indexed, so offsets and columns count from the
    // first byte after it.
    if (text_.starts_with("\xEF\xBB\xBF")) text_.erase(0, 3);
    if (text_.empty()) return;
    starts_.push_back(0);
    // A newline that ends the text starts no further row: "a\nb\n" gives the starts 0 and 2, two
    // rows rather than three.
    for (std::size_t p = text_.find('\n'); p != std::string::npos; p = text_.find('\n', p + 1))
        if (p + 1 < text_.size()) starts_.push_back(p + 1);
}

// Gives a view into the source's own text without its line ending, valid only while that text
// lives. For "a\r\nb", row 2 starts at 3, so row 1 first ends at 2, before the '\n', and then
// loses the '\r', leaving "a".
std::string_view Source::Row(std::uint32_t line) const {
    if (line < 1 || line > starts_.size()) return {};
    const std::size_t start = starts_[line - 1];
    std::size_t end = line < starts_.size() ? starts_[line] - 1 : text_.size();
    if (end > start && text_[end - 1] == '\n') --end;  // the last row's own newline
    if (end > start && text_[end - 1] == '\r') --end;
    return std::string_view(text_).substr(start, end - start);
}

std::pair<std::uint32_t, std::uint32_t> Source::LineColumn(std::size_t offset) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const auto line = static_cast<std::uint32_t>(it - starts_.begin());
    // The first start is 0, so this happens only for an empty text, which has no rows.
    if (line == 0) return {1, 1};
    return {line, static_cast<std::uint32_t>(offset - starts_[line - 1] + 1)};
}

// The known file kinds are tried only once a bad byte turns up, so a tune that merely begins with
// "MZ" or "ID3" still passes as text. When one matches, the report points at offset 0 instead of
// the bad byte.
std::optional<NotText> FindNotText(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = text[i] == '\0' ? 0 : music::Utf8Length(text, i);
        // A file of a kind people mistake for a tune is named for what it is.
        if (len == 0)
            if (const char* known = KnownFileMessage(text)) return NotText{0, known};
        if (text[i] == '\0') return NotText{i, "the file is not text: it holds a NUL byte"};
        if (len == 0) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "the file is not text: byte 0x%02X here is not UTF-8",
                          static_cast<unsigned char>(text[i]));
            return NotText{i, buf};
        }
        i += len;
    }
    return std::nullopt;
}

std::string Quote(std::string_view word) {
    constexpr std::size_t Longest = 40;
    std::string out = "'";
    std::size_t shown = 0;
    for (std::size_t i = 0; i < word.size(); ++shown) {
        // Tested before a character is added, so a word of exactly 40 characters gets no dots.
        if (shown == Longest) {
            out += "...";
            break;
        }
        // A malformed byte has no length, so it counts as one character; without the 1 the loop
        // would not advance.
        const std::size_t len = std::max<std::size_t>(music::Utf8Length(word, i), 1);
        const auto c = static_cast<unsigned char>(word[i]);
        if (len > 1) out.append(word.substr(i, len));
        else out += Printable(c) && c < 0x80 ? static_cast<char>(c) : '?';
        i += len;
    }
    return out + "'";
}

std::string QuoteCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (Printable(u) && u < 0x80) return std::string("'") + c + "'";
    char buf[16];
    std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
    return buf;
}

// 3/2 gives whole 1 and part 1, "1 1/2 ticks". A whole part of 0 is left out unless nothing
// follows it, so zero reads "0 ticks".
std::string SayTicks(music::WideRational t) {
    const std::int64_t whole = t.num / t.den, part = t.num % t.den;
    std::string s = whole > 0 || part == 0 ? std::to_string(whole) : "";
    if (part != 0) s += (s.empty() ? "" : " ") + std::to_string(part) + "/" + std::to_string(t.den);
    return s + (t.num == t.den ? " tick" : " ticks");
}

// A file that cannot be read comes back as a tune with one error at 1:1 and no row to show, not as
// an exception, so callers report it like any other error.
FileTune ReadTuneFile(const std::string& path, music::Music& music, const ReadOptions& options) {
    std::string name = path == "-" ? "<stdin>" : path;
    std::string text;
    std::string problem;
    if (!ReadPath(path, text, problem)) {
        FileTune failed{Source(std::move(name), ""), {}};
        failed.result.diagnostics.push_back({Severity::Error, 1, 1, problem, false});
        failed.result.errors = 1;
        return failed;
    }
    Source source(std::move(name), std::move(text));
    Result result = ReadTune(source, music, options);
    return {std::move(source), std::move(result)};
}

std::string Format(const Source& source, const Diagnostic& d) {
    std::string out = source.name() + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
                      (d.severity == Severity::Error ? "error: " : "warning: ") + d.message + "\n";
    if (!d.showRow || d.line < 1 || d.line > source.rowCount()) return out;
    const std::string_view row = source.Row(d.line);

    // The row is walked as characters (UTF-8 sequences whole) and never
    // copied whole: it may be megabytes long, and only a window is shown.
    const auto next = [row](std::size_t i) { return i + std::max<std::size_t>(music::Utf8Length(row, i), 1); };
    // Columns start at 1, so `d.column` must not be 0 here.
    const std::size_t byte = d.column - 1;
    // The caret's place among the characters: a byte inside a character
    // points at the character, and past the end counts on in blanks.
    std::size_t at = 0, before = 0;
    // Stops at the character holding `byte`: in a row starting with a two-byte character, columns
    // 1 and 2 both leave `at` at 0, and column 3 moves it to 2.
    while (at < row.size() && next(at) <= byte) {
        at = next(at);
        ++before;
    }
    const std::size_t caret = before + (at == row.size() && byte > row.size() ? byte - row.size() : 0);
    // The characters from the caret's on, counted no further than a window:
    // `total` is exact when the row ends within it and a lower bound past it.
    std::size_t rest = 0;
    for (std::size_t i = at; i < row.size() && rest <= ShownWidth; i = next(i)) ++rest;
    const std::size_t total = before + rest;

    std::size_t first = 0, last = total;
    if (total > ShownWidth) {
        // Puts the caret mid-window, but keeps the window full near the row's end. With 400
        // one-byte characters, caret 200 shows 120 to 279, while caret 390 shows 240 to 399.
        first = caret > ShownWidth / 2 ? std::min(caret - ShownWidth / 2, total - ShownWidth) : 0;
        last = first + ShownWidth;
    }
    std::string shown = first > 0 ? "..." : "";
    // Blanks under the leading dots keep the caret aligned.
    std::string marker(shown.size(), ' ');
    std::size_t i = 0;
    for (std::size_t k = 0; k < first; ++k) i = next(i);
    for (std::size_t k = first; k < last; ++k, i = next(i)) {
        const std::size_t len = next(i) - i;
        const auto b = static_cast<unsigned char>(row[i]);
        const bool tab = b == '\t';
        if (len > 1) shown.append(row.substr(i, len));
        else shown += tab || (Printable(b) && b < 0x80) ? static_cast<char>(b) : '?';
        // A tab is repeated in the marker so that both lines reach the same tab stop.
        if (k < caret) marker += tab ? '\t' : ' ';
    }
    if (last < total) shown += "...";
    // The loop added blanks only up to `last`; a caret past the row's end needs the rest. A row of
    // 5 characters with the caret at 7 gets 2 more.
    if (caret >= last) marker.append(caret - std::max(last, first), ' ');
    return out + shown + "\n" + marker + "^\n";
}

}  // namespace tunefile

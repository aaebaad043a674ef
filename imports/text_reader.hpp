#pragma once
// What the RTTTL and PLAY readers share while they read: the source's
// places, errors counted and capped, and small words for messages.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imports/timing.hpp"
#include "tunefile/tune_file.hpp"

namespace imports {

// Caps that bound the work on any input.
inline constexpr std::size_t MaxTextBytes = 1u << 20;
inline constexpr std::size_t MaxNotes = 20000;  // a score holds 20000 chords at most

class TextReader {
public:
    explicit TextReader(const tunefile::Source& source) : source_(source) {}
    std::string_view text() const { return source_.text(); }
    void Error(std::size_t offset, std::string message) { Add(tunefile::Severity::Error, offset, std::move(message)); }
    void Warning(std::size_t offset, std::string message) { Add(tunefile::Severity::Warning, offset, std::move(message)); }
    // Reading stops after tunefile::MaxErrors errors, or at MaxNotes notes.
    bool full() const { return errors_ >= tunefile::MaxErrors; }
    std::size_t errors() const { return errors_; }
    std::vector<tunefile::Diagnostic>& diagnostics() { return diagnostics_; }
    std::pair<std::uint32_t, std::uint32_t> Place(std::size_t offset) const { return source_.LineColumn(offset); }

private:
    void Add(tunefile::Severity s, std::size_t offset, std::string message) {
        if (s == tunefile::Severity::Error) {
            if (full()) return;
            ++errors_;
        }
        const auto [line, column] = source_.LineColumn(offset);
        diagnostics_.push_back({s, line, column, std::move(message), true});
    }
    const tunefile::Source& source_;
    std::vector<tunefile::Diagnostic> diagnostics_;
    std::size_t errors_ = 0;
};

// One character for a message: 'x', or "byte 0xNN" where it is not printable ASCII.
inline std::string Character(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    static const char hex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

// Text from the source for a comment: printable ASCII, at most 40 characters.
inline std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (out.size() >= 40) return out + "...";
        const auto u = static_cast<unsigned char>(c);
        out += u >= 0x20 && u < 0x7F ? c : '?';
    }
    return out;
}

// The result once reading is done: errors stop it before any tune is made.
inline TextImport Finish(TextReader& reader, ReadSource source, const ImportSettings& settings) {
    std::stable_sort(reader.diagnostics().begin(), reader.diagnostics().end(),
                     [](const tunefile::Diagnostic& x, const tunefile::Diagnostic& y) {
                         return x.line != y.line ? x.line < y.line : x.column < y.column;
                     });
    if (reader.errors() > 0) {
        TextImport failed;
        failed.diagnostics = std::move(reader.diagnostics());
        failed.errors = reader.errors();
        return failed;
    }
    source.diagnostics = std::move(reader.diagnostics());
    return FinishImport(std::move(source), settings);
}

}  // namespace imports

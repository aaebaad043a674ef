#pragma once
// File names as the exports read them; for the export library's own files.
#include <string>
#include <string_view>

namespace exports {

// ASCII letters in lower case, every other byte as it is: extensions are
// compared so, whatever the locale.
inline std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

// The file name of a path: what follows its last '/'.
inline std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace exports

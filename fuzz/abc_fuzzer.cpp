// Any bytes as ABC: the reader, the writer, and the tune reader on what
// they wrote (text_import_fuzzer.hpp says what is a finding). The first
// byte picks --tune or not, so that the choice among tunes is fuzzed too.
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/text_import_fuzzer.hpp"
#include "imports/abc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > imports::MaxTextBytes) return 0;  // speaker import refuses a longer text
    const std::optional<std::uint32_t> tune = data[0] < 0x80 ? std::nullopt : std::optional<std::uint32_t>(data[0] & 7u);
    const tunefile::Source source("fuzz.abc", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    imports::ImportSettings settings;
    settings.sourceName = "fuzz.abc";
    fuzz::CheckImport(source, [&] { return imports::ImportAbc(source, settings, tune); });
    return 0;
}

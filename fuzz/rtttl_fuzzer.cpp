// Any bytes as an RTTTL ringtone: the reader, the writer, and the tune
// reader on what they wrote (text_import_fuzzer.hpp says what is a finding).
#include <cstdint>
#include <string>

#include "fuzz/text_import_fuzzer.hpp"
#include "imports/rtttl.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > imports::MaxTextBytes) return 0;  // speaker import refuses a longer text
    const tunefile::Source source("fuzz.rtttl", std::string(reinterpret_cast<const char*>(data), size));
    imports::ImportSettings settings;
    settings.sourceName = "fuzz.rtttl";
    fuzz::CheckImport(source, [&] { return imports::ImportRtttl(source, settings); });
    return 0;
}

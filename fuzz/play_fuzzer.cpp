// Any bytes as BASIC PLAY strings, a program or one string as the text
// suggests: the reader, the writer, and the tune reader on what they wrote
// (text_import_fuzzer.hpp says what is a finding).
#include <cstdint>
#include <string>

#include "fuzz/text_import_fuzzer.hpp"
#include "imports/basic_play.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > imports::MaxTextBytes) return 0;  // speaker import refuses a longer text
    const tunefile::Source source("fuzz.bas", std::string(reinterpret_cast<const char*>(data), size));
    imports::ImportSettings settings;
    settings.sourceName = "fuzz.bas";
    fuzz::CheckImport(source, [&] { return imports::ImportPlay(source, imports::GuessPlayText(source.text()), settings); });
    return 0;
}

#include "tunefile/tune_source.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tunefile/tune_file.hpp"

namespace tunefile {
namespace {

// A name that is no built-in tune and no existing file is taken for a
// mistyped tune name unless it looks like a path. One that cannot be looked
// up (a loop of links, a name too long) is a path too: reading it says why.
// (std::find: GCC 12's link-time optimiser warns falsely of string::find's memchr here.)
bool LooksLikePath(const std::string& name) {
    if (name == "-" || std::find(name.begin(), name.end(), '/') != name.end() || name.ends_with(".tune")) return true;
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string Count(std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// A built-in tune's own tune file, read into a score of its own, for the
// notation and the source map; only when it builds exactly the score the
// program built (the tunes' test holds them to that).
std::shared_ptr<const FileTune> BuiltInFile(const tunes::Tune& tune, const music::Score& built,
                                            const ReadOptions& options = {}) {
    auto music = std::make_unique<music::Music>();
    Source source(std::string(tune.name) + ".tune", std::string(tune.file));
    Result result = ReadTune(source, *music, options);
    const music::Score& read = music->score();
    if (!result.ok() || read.count != built.count ||
        std::memcmp(read.events.data(), built.events.data(), music::ScoreBytes) != 0)
        return nullptr;
    return std::make_shared<const FileTune>(FileTune{std::move(source), std::move(result)});
}

}  // namespace

std::shared_ptr<const FileTune> Notation(const LoadedTune& tune) {
    if (tune.file || tune.builtIn == nullptr) return tune.file;
    auto built = std::make_unique<music::Music>();
    tune.builtIn->build(*built);
    return BuiltInFile(*tune.builtIn, built->score());
}

Result WarnOfBuiltIn(const tunes::Tune& tune, const music::Score& built, const ReadOptions& options,
                     std::FILE* diagnostics) {
    if (!options.engine && !options.tickLength) return {};
    const std::shared_ptr<const FileTune> file = BuiltInFile(tune, built, options);
    if (!file) return {};
    for (const Diagnostic& d : file->result.diagnostics) std::fputs(Format(file->source, d).c_str(), diagnostics);
    std::fflush(diagnostics);
    return file->result;
}

void RefuseStandardInputTwice(const std::vector<std::string>& names) {
    if (std::count(names.begin(), names.end(), "-") > 1)
        throw std::runtime_error("- is given more than once: standard input holds one tune, so it can be given once");
}

std::string BuiltInNames() {
    std::string names;
    for (const tunes::Tune& t : tunes::Tunes()) {
        if (!names.empty()) names += ", ";
        names += t.name;
    }
    return names;
}

std::string TuneArgumentHelp() {
    return "Built-in tune (" + BuiltInNames() + "), a .tune file, or - for a tune file on standard input";
}

std::string CountProblems(const Result& result) {
    if (result.errors == 0 && result.warnings == 0) return "no problems";
    std::string said = result.errors > 0 ? Count(result.errors, "error") : "";
    if (result.warnings > 0) said += (said.empty() ? "" : ", ") + Count(result.warnings, "warning");
    return said;
}

std::optional<std::string> UnknownTune(const std::string& name) {
    if (tunes::FindTune(name) != nullptr || LooksLikePath(name)) return std::nullopt;
    return "unknown tune '" + name + "' (built-in tunes: " + BuiltInNames() +
           "; or a .tune file, or - for standard input)";
}

namespace {

// A file's tune as read: its diagnostics written, refused with errors.
LoadedTune Loaded(tunefile::FileTune file, std::FILE* diagnostics, bool warnings) {
    for (const tunefile::Diagnostic& d : file.result.diagnostics)
        if (warnings || d.severity == tunefile::Severity::Error)
            std::fputs(tunefile::Format(file.source, d).c_str(), diagnostics);
    std::fflush(diagnostics);
    if (!file.result.ok()) throw std::runtime_error(file.source.name() + ": " + Count(file.result.errors, "error"));
    LoadedTune loaded{file.source.name(), file.result.engine.value_or(synth::EngineKind::Wave),
                      file.result.tickLength, nullptr, nullptr};
    loaded.file = std::make_shared<const FileTune>(std::move(file));
    return loaded;
}

}  // namespace

LoadedTune LoadTune(const std::string& name, music::Music& music, std::FILE* diagnostics, bool warnings,
                    const ReadOptions& options) {
    if (const tunes::Tune* tune = tunes::FindTune(name)) {
        tune->build(music);
        if (warnings) WarnOfBuiltIn(*tune, music.score(), options, diagnostics);
        return {std::string(tune->name), tune->engine, tune->tickLength, nullptr, tune};
    }
    if (const std::optional<std::string> unknown = UnknownTune(name)) throw std::runtime_error(*unknown);
    return Loaded(tunefile::ReadTuneFile(name, music, options), diagnostics, warnings);
}

LoadedTune LoadTuneText(Source source, music::Music& music, std::FILE* diagnostics, bool warnings,
                        const ReadOptions& options) {
    Result result = ReadTune(source, music, options);
    return Loaded({std::move(source), std::move(result)}, diagnostics, warnings);
}

}  // namespace tunefile

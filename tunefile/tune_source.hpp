#pragma once
// Resolves what the user names on the command line into a built score.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "music/music.hpp"
#include "tunefile/tune_file.hpp"
#include "tunes/tunes.hpp"

namespace tunefile {

struct LoadedTune {
    std::string name;             // the built-in name, or the file's path ("<stdin>" for "-")
    synth::EngineKind engine;  // the tune's own; Wave for a file that names none
    // The tick length the score's TickEvent holds; none for a file without a
    // `tick` row (the engine's own start value then holds).
    std::optional<std::uint16_t> tickLength;
    // The tune file's text and where each of its notes was written (for a
    // view that shows the notation sounding); none for a built-in tune,
    // whose notation Notation reads when it is wanted.
    std::shared_ptr<const FileTune> file;
    const tunes::Tune* builtIn = nullptr;
};

// Builds into `music` (fresh) the tune named by `name`: a built-in tune, a
// tune file's path, or "-" for a tune file on standard input. A file's
// warnings and errors are written to `diagnostics` first, one
// FILE:LINE:COLUMN report each with its row and a caret. Throws
// std::runtime_error with a one-line message when the name is unknown or
// the file has errors, so that nothing plays from a broken file.
// With `warnings` false only the errors are written (speaker's -q).
// `options` are the reader's: what the command plays a file with.
LoadedTune LoadTune(const std::string& name, music::Music& music, std::FILE* diagnostics = stderr,
                    bool warnings = true, const ReadOptions& options = {});
// The same for a tune file's text already read (standard input that a
// command read whole to see what it holds).
LoadedTune LoadTuneText(Source source, music::Music& music, std::FILE* diagnostics = stderr, bool warnings = true,
                        const ReadOptions& options = {});

// The tune's text and source map: a file's own, or for a built-in tune
// those of its tunes/NAME.tune, read now, where they build exactly the
// score the program builds; none otherwise.
std::shared_ptr<const FileTune> Notation(const LoadedTune& tune);

// A built-in tune's warnings where `options` play it with another engine or
// tick length than its own: those of its tunes/NAME.tune read with them
// (NAME.tune:LINE:COLUMN), written to `diagnostics`, and counted in the
// result; `built` is the score the program built, which the file must build
// too. Nothing without options: the built-in tunes play as they are written.
Result WarnOfBuiltIn(const tunes::Tune& tune, const music::Score& built, const ReadOptions& options,
                     std::FILE* diagnostics);

// The one-line error for a name that is no built-in tune and does not look
// like a file (no '/', no .tune, no file of that name); none otherwise.
std::optional<std::string> UnknownTune(const std::string& name);

// "no problems", "1 warning", "2 errors, 1 warning": what a check found.
std::string CountProblems(const Result& result);

// Standard input is read once: throws std::runtime_error in one line when
// `names` holds "-" more than once.
void RefuseStandardInputTwice(const std::vector<std::string>& names);

// "trio, solo, duet": for help texts and errors.
std::string BuiltInNames();

// For the help of every subcommand's tune argument.
std::string TuneArgumentHelp();

}  // namespace tunefile

#pragma once
// The files a render writes: one per tune, named by -o or after the tune,
// and with --stems one per sounding voice beside it.
#include <string>
#include <vector>

namespace cli {

// "solo" for solo, "waltz" for songs/waltz.tune, "stdin" for standard input.
std::string TuneStem(const std::string& tuneName);

// The output of each tune: without -o, STEM + extension in the current
// folder; -o names the file when there is one tune, or a folder (an
// existing one, or a name ending in '/') for any number; "-" is standard
// output, for one tune. Throws std::runtime_error with a one-line reason,
// also when two tunes would be written to the same name.
std::vector<std::string> OutputPaths(const std::vector<std::string>& stems, const std::string& output,
                                     const std::string& extension);

// -o NAME/ makes the folder NAME, with any folders above it, as mkdir -p
// does; an existing folder is left as it is. Throws std::runtime_error in
// one line when a file holds that name or the folder cannot be made. Other
// names make no folder.
void MakeOutputFolder(const std::string& output);

// Whether `output` ("-": standard output) is a terminal, which takes text
// only.
bool IsTerminal(const std::string& output);

// out/solo.wav, voice 2: out/solo-voice2.wav.
std::string StemPath(const std::string& path, unsigned voice);

}  // namespace cli

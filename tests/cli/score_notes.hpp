#pragma once
// What `speaker score --notes` prints, read back for the tests that compare
// a tune's notes with another reader's.
#include <sstream>
#include <string>
#include <vector>

namespace cli_test {

struct Onset {
    double seconds;
    std::string name;  // as score --notes names the speaker's nearest pitch: MIDI 60 is C2
};

// Voice 1's notes from `speaker score --notes`: each chord's start and note
// name, rests left out.
inline std::vector<Onset> Voice1Onsets(const std::string& notes) {
    std::vector<Onset> out;
    std::istringstream in(notes);
    for (std::string line; std::getline(in, line);) {
        std::istringstream row(line);
        std::string b0, b1, b2, start, length, ticks, v1;
        if (!(row >> b0 >> b1 >> b2 >> start >> length >> ticks >> v1) || start.find('.') == std::string::npos) continue;
        if (v1 != "-") out.push_back({std::stod(start), v1});
    }
    return out;
}

}  // namespace cli_test

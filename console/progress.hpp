#pragma once
// The line `speaker play` and `speaker render` keep up to date on a
// terminal: where the sound is, how long it lasts, and the pitches
// sounding now.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "synth/timeline.hpp"

namespace console {

// "1:05.3", and from an hour on "3:05:12.4".
std::string Clock(double seconds);
// " 0:12.3 / 1:50.7  D3 A3 F#4": what the line shows at `seconds`, the
// notes named as the timeline's chords say they were written; an
// infinite total shows as "for ever". With tuneSeconds, the tune plays
// again after each tuneSeconds, and the pitches are those of that play.
std::string ProgressText(double seconds, double totalSeconds, const synth::Timeline& timeline,
                         double engineSamplesPerSecond, double tuneSeconds = 0);

// Back to the start of the line, blanked: the erase to its end, or on a
// terminal that knows no escapes (TERM dumb or unset, as under an editor's
// shell) blanks over `width` columns.
std::string EraseLine(std::size_t width);

class ProgressLine {
public:
    // `text` gives the line; it is asked from another thread, ten times a
    // second. The line is cut to the terminal's width.
    explicit ProgressLine(std::function<std::string()> text);
    ~ProgressLine();  // stops and clears the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

private:
    std::jthread thread_;
};

}  // namespace console

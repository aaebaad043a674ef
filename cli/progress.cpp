/*
 * Formats a playing position as text and keeps it current on the terminal. A background thread
 * polls the position callback, has ProgressText build the line from the clock and the chord
 * sounding then, and redraws one stderr row until the destructor stops it. The timeline is held by
 * reference, so it must outlive the ProgressLine, and the callback runs on that thread.
 */
#include "cli/progress.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace cli {

std::string NoteName(std::uint8_t pitch) {
    static constexpr const char* names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (pitch == 0) return "-";
    // Pitches count semitones from 1 for C0, so 49 gives 48: remainder 0 and quotient 4, C4.
    return names[(pitch - 1) % 12] + std::to_string((pitch - 1) / 12);
}

std::string Clock(double seconds) {
    // Rounding comes before the split so that it carries: 59.96 becomes 600 tenths and prints
    // 1:00.0. The upper bound keeps the product within long long.
    const long long tenths = std::llround(std::fmin(std::fmax(seconds, 0.0), 1e15) * 10);
    const long long minutes = tenths / 600;
    char buf[48];
    if (minutes < 60) {
        std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", minutes, tenths / 10 % 60, tenths % 10);
    } else {
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%lld", minutes / 60, minutes % 60, tenths / 10 % 60,
                      tenths % 10);
    }
    return buf;
}

std::string ProgressText(double seconds, double totalSeconds, const synth::Timeline& timeline,
                         double engineSamplesPerSecond) {
    std::string text = " " + Clock(seconds) + " / " + Clock(totalSeconds) + " ";
    const auto sample = static_cast<std::uint64_t>(std::fmax(seconds, 0.0) * engineSamplesPerSecond);
    if (const synth::TimedChord* chord = timeline.At(sample)) {
        for (std::uint8_t p : chord->pitch) text += " " + NoteName(p);
    }
    return text;
}

ProgressLine::ProgressLine(std::function<double()> position, double totalSeconds, const synth::Timeline& timeline,
                           double engineSamplesPerSecond)
    : thread_([=, &timeline](std::stop_token stop) {
          while (!stop.stop_requested()) {
              const std::string text = ProgressText(position(), totalSeconds, timeline, engineSamplesPerSecond);
              std::fprintf(stderr, "\r\x1b[K%s", text.c_str());
              std::fflush(stderr);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
          std::fprintf(stderr, "\r\x1b[K");
          std::fflush(stderr);
      }) {}

ProgressLine::~ProgressLine() {
    thread_.request_stop();
    thread_.join();
}

}  // namespace cli

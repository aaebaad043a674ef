/*
 * Formats the playing status and keeps it redrawn on standard error from a separate thread.
 * ProgressText builds the string from the clock and the timeline's chord; ProgressLine's thread
 * asks its callback for such a string, cuts it to the terminal's width and writes it over the
 * previous one. The callback runs beside the caller's own work, so what it reads must be shared
 * with care and must outlive the ProgressLine.
 */
#include "console/progress.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/terminal.hpp"
#include "music/note_view.hpp"

namespace console {

std::string Clock(double seconds) {
    // Rounded to tenths before it is split, so carries come out right: 59.96 gives 600 tenths and
    // "1:00.0", not "0:60.0". The cap keeps an infinite or huge value within long long.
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
                         double engineSamplesPerSecond, double tuneSeconds) {
    std::string text = " " + Clock(seconds) + " / " + (std::isfinite(totalSeconds) ? Clock(totalSeconds) : "for ever") + " ";
    // Place within the current play: 130 s into a repeating 50 s tune looks up the chord at 30 s.
    const double inTune = tuneSeconds > 0 ? std::fmod(std::fmax(seconds, 0.0), tuneSeconds) : seconds;
    const auto sample = static_cast<std::uint64_t>(std::fmax(inTune, 0.0) * engineSamplesPerSecond);
    if (const synth::TimedChord* chord = timeline.At(sample)) {
        for (int v = 0; v < 3; ++v) text += " " + music::NoteName(chord->pitch[v], chord->accidental[v]);
    }
    return text;
}

namespace {

bool TakesEscapes() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

std::string EraseLine(std::size_t width) {
    if (TakesEscapes()) return "\r\x1b[K";
    // The second return leaves the cursor at the start, ready for other text.
    return "\r" + std::string(width, ' ') + "\r";
}

ProgressLine::ProgressLine(std::function<std::string()> text)
    : thread_([text = std::move(text)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          // Without escapes, each line is written over the last, blanks
          // after it where the last was longer.
          const bool escapes = TakesEscapes();
          // Length of the line now on screen; 0 means there is nothing of ours to pad over or
          // erase.
          std::size_t last = 0;
          while (!stop.stop_requested()) {
              TakeTerminal();
              // A job in the background keeps off the shell's line (the
              // line it wrote is the shell's now).
              if (!InForeground()) {
                  last = 0;
                  std::unique_lock lock(mutex);
                  // The predicate is constantly false, so only the timeout or a stop request ends
                  // the wait.
                  wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
                  continue;
              }
              std::string line = text();
              // One column short, so that the line never wraps.
              if (int columns = 0, rows = 0; TerminalSize(columns, rows) && columns > 1 &&
                                             line.size() > static_cast<std::size_t>(columns - 1))
                  line.resize(static_cast<std::size_t>(columns - 1));
              // Measured before padding: 30 characters after 40 get 10 blanks, yet 30 is
              // remembered.
              const std::size_t size = line.size();
              if (!escapes && size < last) line.append(last - size, ' ');
              std::fprintf(stderr, "%s%s", escapes ? "\r\x1b[K" : "\r", line.c_str());
              std::fflush(stderr);
              last = size;
              // Asleep until the next line is due, or woken at once to end.
              std::unique_lock lock(mutex);
              wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; });
          }
          if (last > 0 && InForeground()) std::fprintf(stderr, "%s", EraseLine(last).c_str());
          std::fflush(stderr);
      }) {}

ProgressLine::~ProgressLine() {
    // The stop request also wakes the timed wait, so the join need not sit out the 100 ms.
    thread_.request_stop();
    thread_.join();
}

}  // namespace console

#pragma once
// speaker play --view: a terminal view that follows the music. Each voice
// is a lane of a piano roll that scrolls past a playhead (pitch up, time
// across, the next few seconds ahead), under a title with the elapsed and
// total time; for a tune file, the rows of notation that are sounding, with
// each voice's note marked. Each frame is built as character cells, then
// painted by LiveView on the terminal's alternate screen.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal.hpp"
#include "music/note_observer.hpp"
#include "music/score.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_file.hpp"

namespace console {

// A note or a rest of one voice, in seconds of one play of the tune.
struct ViewItem {
    std::uint8_t pitch = 0;  // 0: a rest
    double start = 0, end = 0;
    std::optional<tunefile::SourcePlace> place;  // where it was written
    music::Accidental accidental = music::Accidental::None;  // as written: Bb stays Bb
};

struct ViewTune {
    std::string title;  // "solo.tune · PulseSynth · tick 120"
    std::array<std::vector<ViewItem>, 3> voices;  // each in order of time
    // Lowest and highest pitch of each voice; 0 and 0 for one that never sounds.
    std::array<std::uint8_t, 3> lowest{}, highest{};
    unsigned muted = 0;       // voices silenced from the start (--mute), bit v - 1
    double tuneSeconds = 0;   // one play
    double totalSeconds = 0;  // where the sound ends; infinite for ever
    double columnsPerSecond = 8;
    std::shared_ptr<const tunefile::FileTune> file;  // the notation shown, if any
    // The tune file the edit key opens; empty for none (a built-in tune,
    // standard input).
    std::string editPath;
};

// The row of the tune file under the playhead at `seconds`: where the note
// of the lowest voice sounding (not in `muted`) was written, else its rest;
// 1 where none is known.
std::uint32_t RowAt(const ViewTune& tune, double seconds, unsigned muted);

// `placed`: the notes as a NoteRecorder heard them while `score` was built
// (before any voice was silenced); `timeline`: the score's, at
// `engineSamplesPerSecond`.
ViewTune MakeViewTune(std::string title, const music::Score& score, std::span<const music::PlacedNote> placed,
                      const synth::Timeline& timeline, double engineSamplesPerSecond, double totalSeconds,
                      std::shared_ptr<const tunefile::FileTune> file);

struct ViewState {
    double seconds = 0;  // what is heard now
    bool paused = false;
    unsigned muted = 0;  // voices silenced by keys, bit v - 1
    bool keys = false;   // keys are read: their help is shown
    // play --watch: the report of the last save, when it had errors (the
    // reader's lines: each report, its row and caret), shown over the
    // bottom rows until the next save.
    std::vector<std::string> notice{};
};

// The frame the view draws on a terminal of `columns` x `rows`, as text
// without colours (a note's box is '='s), a string a row; none when the
// view does not fit.
std::vector<std::string> FrameText(const ViewTune& tune, const ViewState& state, int columns, int rows,
                                   bool unicode = false);

class LiveView {
public:
    // Whether standard error's terminal is large enough (and can draw).
    static bool Fits(const ViewTune& tune, bool keys);

    // Draws `tune` at the state `now` gives, twenty times a second, from a
    // thread of its own; `line` is drawn alone when the terminal is made
    // too small meanwhile. The screen is given back on destruction.
    LiveView(const ViewTune& tune, std::function<ViewState()> now, std::function<std::string()> line);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;
    // Runs `change` while no frame is drawn: a change of the tune shown,
    // or of what `now` and `line` read.
    void Change(const std::function<void()>& change);
    // The terminal's own screen while another program has it; the view
    // again, drawn whole, after.
    void Suspend();
    void Resume();

private:
    FullScreen screen_;
    std::mutex change_;
    std::mutex paint_;  // held while a frame is sent
    bool suspended_ = false;  // under paint_
    std::jthread thread_;
};

}  // namespace console

#pragma once
// speaker play on a terminal: the keys while a tune plays, and the runs of
// sound they cut it into. Space pauses and resumes, 1 to 3 silence and bring
// back a voice, the arrows seek (left and right 5 s, down and up 30 s), q
// quits. Each key ends the sound where it is heard (what the device has
// queued beyond that is dropped, but for a 5 ms fade; a quit plays it out),
// and the next run starts from the new place the way
// --start-time does: the machine runs from the beginning unheard, so the
// sound there is that part of the whole play, rising from silence over its
// first 5 ms.
//
// Standard input is put in raw mode only when it is a terminal, and given
// back as it was on every way out (terminal.hpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "audio/audio_sink.hpp"
#include "console/live_view.hpp"
#include "console/progress.hpp"
#include "music/score.hpp"
#include "player/play.hpp"
#include "synth/timeline.hpp"

namespace audio::output {
class DeviceSink;
}

namespace console {

// For play --help.
std::string KeysHelp();
// Whether play reads keys: standard input and error are a terminal.
bool StartsKeys();
// q was pressed: the command ends after this tune.
bool QuitRequested();

struct SessionTune {
    const player::PlaySettings& settings;  // its start and end
    const synth::Timeline& timeline;
    double engineSamplesPerSecond;
    double tuneSeconds;   // one play
    double totalSeconds;  // where the sound ends (each pass's end for a looped section); infinite for ever
    // A looped section: it plays from the settings' start to their end this
    // many times (-1: for ever), each pass the same part of the tune.
    int passes = 1;
};

// play --watch: new versions of the tune, taken between two runs of sound.
struct SessionWatch {
    struct Save {
        bool good = false;    // a new version waits, to be taken
        std::string reports;  // the reader's, a line each (FILE:LINE:COLUMN, the row, its caret)
        std::string summary;  // one line on a save with errors, as speaker says it; empty for a good one
    };
    // Asked with the keys while the sound plays: a save, read and checked;
    // none when none came. Its reports are shown in the view, or else
    // written to standard error; one with errors leaves the sound as it is.
    std::function<std::optional<Save>()> saved;
    // Takes the good version waiting, the player having got to `reached`
    // seconds: where it goes on from, its tune and score (the session's)
    // now in place.
    std::function<double(double reached)> take;
    // For a pause, which waits for keys and saves alike: a descriptor
    // readable when a save may have come (-1: none), and how long at most
    // until `saved` is to be asked again without it (a change settling, a
    // save being read; -1: no limit).
    struct Wait {
        int fd = -1;
        int ms = -1;
    };
    std::function<Wait()> wait;
};

// Plays `settings` into `sink`, with `line` shown meanwhile. `lastPass`:
// the run is in the last pass of the sound (a looped section's last, or
// the only one), where the sound's fade out belongs.
using ProduceRun = std::function<player::Ending(const player::PlaySettings& settings, audio::AudioSink& sink,
                                                std::optional<ProgressLine>& line, bool lastPass)>;

class PlaySession {
public:
    // `view`: the tune for play --view, shown while it plays where the
    // terminal is large enough, else the progress line if `progress`; none
    // for no view.
    PlaySession(int sampleRate, bool progress, bool keys, const ViewTune* view = nullptr);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // Plays the tune into the device through runs of `produce`, editing
    // `score` as voices are toggled. Returns Stopped after q or a signal
    // (the device not finished: the caller plays the fade out), otherwise
    // how the last run ended (the device finished). `watch`: new versions
    // of the tune, for play --watch.
    player::Ending Run(const SessionTune& tune, audio::output::DeviceSink& device, const ProduceRun& produce,
                       music::Score& score, const SessionWatch* watch = nullptr);

private:
    struct Terminal;
    int sampleRate_;
    bool progress_;
    const ViewTune* view_;
    std::unique_ptr<Terminal> terminal_;  // when keys are read
};

}  // namespace console

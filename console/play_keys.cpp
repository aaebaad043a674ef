#include "console/play_keys.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <vector>

#include "audio/basic_sinks.hpp"
#include "audio/output/device_sink.hpp"
#include "console/editor.hpp"
#include "console/stop_signal.hpp"
#include "console/terminal.hpp"
#include "player/run_sink.hpp"

namespace console {
namespace {

enum class Key { Pause, Voice1, Voice2, Voice3, Back, Forward, BackFar, ForwardFar, Edit, Quit };

struct KeyInfo {
    Key key;
    double seek;  // seconds, for the arrows
};

constexpr double ShortSeek = 5, LongSeek = 30;

std::atomic<bool> quitRequested{false};

std::optional<KeyInfo> Decode(const unsigned char* b, std::size_t n, std::size_t& used) {
    used = 1;
    switch (b[0]) {
        case ' ': return KeyInfo{Key::Pause, 0};
        case '1': return KeyInfo{Key::Voice1, 0};
        case '2': return KeyInfo{Key::Voice2, 0};
        case '3': return KeyInfo{Key::Voice3, 0};
        case 'e': return KeyInfo{Key::Edit, 0};
        case 'q':
        case 'Q': return KeyInfo{Key::Quit, 0};
        case 0x1b:
            // Arrows: ESC [ A..D, or ESC O A..D in the terminal's application mode.
            if (n >= 3 && (b[1] == '[' || b[1] == 'O')) {
                used = 3;
                switch (b[2]) {
                    case 'A': return KeyInfo{Key::ForwardFar, LongSeek};
                    case 'B': return KeyInfo{Key::BackFar, -LongSeek};
                    case 'C': return KeyInfo{Key::Forward, ShortSeek};
                    case 'D': return KeyInfo{Key::Back, -ShortSeek};
                    default: return std::nullopt;
                }
            }
            used = n;  // a lone escape or one we do not know: dropped
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

std::string KeysHelp() {
    return "Keys while playing on a terminal:\n"
           "  space      pause and resume\n"
           "  1 2 3      silence a voice, and bring it back\n"
           "  left/right seek 5 s back/forward; down/up 30 s\n"
           "  e          with --view: edit the tune file at the row playing ($VISUAL, else\n"
           "             $EDITOR, else vi, given +ROW FILE), the sound going on\n"
           "  q          quit\n"
           "Each key takes effect where the sound is; the sound after a seek, a pause or a\n"
           "voice's change is that part of the whole play, as with --start-time.\n";
}

bool StartsKeys() { return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO); }
bool QuitRequested() { return quitRequested.load(); }

struct PlaySession::Terminal {
    // The keys typed so far, waiting up to timeoutMs for the first (-1: until
    // a key comes or a stop signal, whichever thread it lands in, or `also`
    // is readable). `keys` false: none are read (they are another
    // program's), only waited with.
    std::vector<KeyInfo> Read(int timeoutMs, int also = -1, bool keys = true) {
        std::vector<KeyInfo> typed;
        if (!raw.active()) return typed;
        // In the background the keys are the shell's: a read would stop
        // speaker. They are waited for again on fg, which wakes the poll.
        if (keys) TakeTerminal();
        keys = keys && RawKeys::Made();
        pollfd fds[3] = {{keys ? STDIN_FILENO : -1, POLLIN, 0}, {StopOnSignal::WakeFd(), POLLIN, 0}, {also, POLLIN, 0}};
        if (::poll(fds, 3, timeoutMs) <= 0) return typed;
        if (timeoutMs != 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            typed.push_back({Key::Quit, 0});  // the terminal is gone: no key will come to resume
            return typed;
        }
        if (!(fds[0].revents & POLLIN)) return typed;
        unsigned char buf[64];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        for (std::size_t at = 0; n > 0 && at < static_cast<std::size_t>(n);) {
            std::size_t used = 1;
            if (const std::optional<KeyInfo> k = Decode(buf + at, static_cast<std::size_t>(n) - at, used))
                typed.push_back(*k);
            at += used;
        }
        return typed;
    }
    RawKeys raw;
};

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Where each run starts: in samples written to the device, and in the tune.
class Runs {
public:
    void Start(std::uint64_t written, double seconds) {
        const std::lock_guard lock(mutex_);
        runs_.push_back({written, seconds});
    }
    double At(std::uint64_t written, int rate) const {
        const std::lock_guard lock(mutex_);
        for (auto r = runs_.rbegin(); r != runs_.rend(); ++r)
            if (r->written <= written) return r->seconds + double(written - r->written) / rate;
        return runs_.empty() ? 0 : runs_.front().seconds;
    }

private:
    struct Run {
        std::uint64_t written;
        double seconds;
    };
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

}  // namespace

PlaySession::PlaySession(int sampleRate, bool progress, bool keys, const ViewTune* view)
    : sampleRate_(sampleRate), progress_(progress), view_(view) {
    if (keys) terminal_ = std::make_unique<Terminal>();
}

PlaySession::~PlaySession() = default;

player::Ending PlaySession::Run(const SessionTune& tune, audio::output::DeviceSink& device,
                                const ProduceRun& produce, music::Score& score, const SessionWatch* watch) {
    audio::CountingSink counted(device);
    // What reaches the device: those written, less those play --watch cut
    // from its queue, never heard.
    std::uint64_t dropped = 0;
    const auto fed = [&] { return counted.count() - dropped; };
    Runs runs;
    music::Score original = score;
    unsigned muted = 0;
    std::atomic<bool> paused{false};
    std::atomic<unsigned> shownMuted{0};
    double position = tune.settings.startSeconds;
    // A looped section: the passes done, and where a seek may go, which is
    // inside the section.
    const bool looping = tune.passes != 1;
    int pass = 0;
    const auto first = [&] { return looping ? tune.settings.startSeconds : 0.0; };
    // The last place the sound may start from: just before its end.
    const auto latest = [&] { return std::max(first(), tune.totalSeconds - 0.5); };
    const bool keys = terminal_ && terminal_->raw.active();

    const auto text = [&] {
        const double heard = runs.At(device.playedSamples(), sampleRate_);
        std::string line = ProgressText(std::min(heard, tune.totalSeconds), tune.totalSeconds, tune.timeline,
                                        tune.engineSamplesPerSecond, tune.tuneSeconds);
        for (unsigned v = 0; v < 3; ++v)
            if (shownMuted.load() >> v & 1) line += "  voice " + std::to_string(v + 1) + " off";
        if (paused.load()) line += "  paused";
        if (keys) line += "   [space] pause  [1-3] voices  [<- ->] seek  [q] quit";
        return line;
    };
    std::vector<std::string> notice;  // the last save's reports, for the view
    std::optional<LiveView> live;
    if (view_ && LiveView::Fits(*view_, keys)) {
        live.emplace(
            *view_,
            [&] {
                ViewState now;
                now.seconds = std::min(runs.At(device.playedSamples(), sampleRate_), tune.totalSeconds);
                now.paused = paused.load();
                now.muted = shownMuted.load();
                now.keys = keys;
                now.notice = notice;
                return now;
            },
            text);
    }
    const bool showLine = !live && progress_;
    // The edit key's editor, while it has the terminal: its keys are not ours.
    std::optional<Editor> editing;
    // A save's reports: in the view until the next save, or above the line.
    const auto show = [&](const SessionWatch::Save& save) {
        if (live) {
            live->Change([&] { notice = Lines(save.reports.empty() ? save.summary : save.reports); });
            return;
        }
        const std::string text = save.reports + save.summary;
        int columns = 0, rows = 0;
        const std::size_t width = TerminalSize(columns, rows) && columns > 1 ? static_cast<std::size_t>(columns - 1) : 79;
        if (!text.empty()) std::fprintf(stderr, "%s%s", showLine ? EraseLine(width).c_str() : "", text.c_str());
    };

    // The new version waiting, taken at `reached`: where it goes on from.
    const auto take = [&](double reached) {
        const auto taking = [&] {
            position = watch->take(reached);
            // The new version, with the voices the keys silenced silent still.
            original = score;
            for (unsigned w = 0; w < 3; ++w)
                if (muted >> w & 1) music::SilenceVoice(score, static_cast<std::uint8_t>(w + 1));
        };
        if (live) live->Change(taking);
        else taking();
    };
    // The edit key: the editor at the row sounding at `heard`.
    const auto edit = [&](double heard) {
        if (!live || view_->editPath.empty()) return;
        editing.emplace(view_->editPath, RowAt(*view_, heard, view_->muted | muted), *live, terminal_->raw);
    };
    // Whether the editor has the terminal still; once it has ended, why it
    // could not be run is said in the view.
    const auto stillEditing = [&] {
        if (!editing) return false;
        if (editing->Running()) return true;
        if (!editing->problem().empty()) live->Change([&] { notice = {"speaker: " + editing->problem()}; });
        editing.reset();
        return false;
    };

    for (;;) {
        std::optional<KeyInfo> action;
        bool saved = false;
        player::PlaySettings settings = tune.settings;
        settings.startSeconds = position;
        settings.stopRequested = [&] {
            if (StopOnSignal::Signalled()) return true;
            if (const std::optional<SessionWatch::Save> save = watch ? watch->saved() : std::nullopt) {
                show(*save);
                if (save->good) return saved = true;
            }
            if (!keys || stillEditing()) return false;
            for (const KeyInfo& k : terminal_->Read(0)) {
                if (k.key != Key::Edit) {
                    action = k;
                    return true;
                }
                edit(runs.At(device.playedSamples(), sampleRate_));
                if (editing) return false;  // the keys typed after it are the editor's
            }
            return false;
        };
        const std::uint64_t startedAt = fed();
        runs.Start(startedAt, position);
        std::optional<ProgressLine> line;
        if (showLine) line.emplace(text);
        const bool lastPass = !looping || (tune.passes > 0 && pass + 1 >= tune.passes);
        player::RunSink run(counted, startedAt > 0, lastPass);
        const player::Ending ending = produce(settings, run, line, lastPass);
        if (ending != player::Ending::Stopped && !lastPass) {  // the section again, from its start
            ++pass;
            position = tune.settings.startSeconds;
            continue;
        }
        if (ending != player::Ending::Stopped || StopOnSignal::Signalled() || !(action || saved)) return ending;
        // The device's queue is the sound from before the change (the old
        // version, the place before a seek, the voices or the sound before
        // a key): cut to a short fade, so that the change is heard at once,
        // not after it. A quit plays it out.
        if (saved || action->key != Key::Quit) dropped += device.DropQueued(static_cast<std::size_t>(sampleRate_ / 200));
        // Where the player had got to: the end of what is left of the queue.
        const double reached = runs.At(fed(), sampleRate_);
        if (saved) {
            take(reached);
            if (position < tune.totalSeconds) continue;
            if (!lastPass) {  // the new version's section ends before that place: its next pass
                ++pass;
                position = tune.settings.startSeconds;
                continue;
            }
            counted.Finish();  // the new version ends before that place
            return player::Ending::TuneEnd;
        }
        switch (action->key) {
            case Key::Quit:
                quitRequested = true;
                return player::Ending::Stopped;
            case Key::Edit:  // taken while the sound goes on, above
                break;
            case Key::Pause: {
                paused = true;
                std::optional<ProgressLine> pausedLine;
                if (showLine) pausedLine.emplace(text);
                bool quit = false;
                position = reached;
                // Saves are taken while paused too (the view shows the new
                // version, or the save's errors, at once), and the edit key
                // opens the editor at the row where the sound stands.
                for (bool resume = false; !resume && !quit;) {
                    if (StopOnSignal::Signalled()) return player::Ending::Stopped;
                    if (const std::optional<SessionWatch::Save> save = watch ? watch->saved() : std::nullopt) {
                        show(*save);
                        if (save->good) {
                            take(position);
                            if (position >= tune.totalSeconds && !lastPass) {  // its section ends before: the next pass
                                ++pass;
                                position = tune.settings.startSeconds;
                            }
                            runs.Start(fed(), position);  // the place shown
                        }
                    }
                    const bool editor = stillEditing();
                    // The editor's end is looked for now and then: it has no
                    // descriptor to wait on.
                    const SessionWatch::Wait wait = watch ? watch->wait() : SessionWatch::Wait{};
                    const int timeout = editor ? (wait.ms < 0 ? 50 : std::min(wait.ms, 50)) : wait.ms;
                    for (const KeyInfo& k : terminal_->Read(timeout, wait.fd, !editor)) {
                        if (k.key == Key::Pause) resume = true;
                        if (k.key == Key::Quit) quit = true;
                        if (k.key == Key::Edit && !editing) edit(position);
                    }
                }
                paused = false;
                if (quit) {
                    quitRequested = true;
                    return player::Ending::Stopped;
                }
                break;
            }
            case Key::Voice1:
            case Key::Voice2:
            case Key::Voice3: {
                const unsigned v = action->key == Key::Voice1 ? 0 : action->key == Key::Voice2 ? 1 : 2;
                muted ^= 1u << v;
                shownMuted = muted;
                score = original;
                for (unsigned w = 0; w < 3; ++w)
                    if (muted >> w & 1) music::SilenceVoice(score, static_cast<std::uint8_t>(w + 1));
                position = reached;
                break;
            }
            case Key::Back:
            case Key::Forward:
            case Key::BackFar:
            case Key::ForwardFar: {
                const double heard = runs.At(device.playedSamples(), sampleRate_);
                position = std::clamp(heard + action->seek, first(), latest());
                break;
            }
        }
        if (position >= tune.totalSeconds) {  // paused at the very end: nothing left to play
            counted.Finish();
            return player::Ending::TuneEnd;
        }
    }
}

}  // namespace console

// speaker play / speaker render: tunes through the engines and the virtual
// PC's speaker, to the sound device or to files.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <optional>

#include "audio/basic_sinks.hpp"
#include "audio/output/device_sink.hpp"
#include "audio/output/file_formats.hpp"
#include "audio/output/output.hpp"
#include "cli/commands.hpp"
#include "cli/messages.hpp"
#include "cli/normalize.hpp"
#include "cli/options.hpp"
#include "cli/output_names.hpp"
#include "console/play_keys.hpp"
#include "console/progress.hpp"
#include "console/stop_signal.hpp"
#include "console/file_watch.hpp"
#include "console/watch_place.hpp"
#include "files/atomic_file.hpp"
#include "music/note_view.hpp"
#include "player/level_sink.hpp"
#include "player/play.hpp"
#include "player/run_sink.hpp"
#include "synth/engines.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_source.hpp"
#include "tunes/tunes.hpp"

namespace cli {

// Play's room at the terminal.
using console::Clock;
using console::Interrupted;
using console::KeysHelp;
using console::MakeViewTune;
using console::PlaySession;
using console::ProgressLine;
using console::ProgressText;
using console::QuitRequested;
using console::SessionTune;
using console::SessionWatch;
using console::StartsKeys;
using console::StopOnSignal;
using console::ViewTune;

namespace {

// A render longer than this without --end-time is said before it starts.
constexpr double LongRenderSeconds = 3600;
constexpr int MaxRepeat = 1000;

struct SoundOptions {
    std::vector<std::string> tunes;
    std::string output;  // render: empty for a name after each tune
    int sampleRate = 48000;
    std::string format;  // empty: from the file name
    bool floatSamples = false;
    std::optional<double> quality;
    std::string speaker = "pc";
    double speed = 1.0;
    std::string engine;  // empty: the tune's own
    std::optional<int> tick;  // --tick; none: the tune's own
    std::optional<double> endTime;
    double startTime = 0;
    double fade = 0;
    int repeat = 1;  // -1: for ever (play)
    std::optional<double> gainDb;
    bool normalize = false;
    std::optional<double> loudness;  // the target; implies normalize
    bool stems = false;
    std::vector<int> mute;
    bool quiet = false;
    int progress = 0;  // 1: on, -1: off, 0: on a terminal
    bool force = false;
    bool edgeRenderer = false;  // --edge-renderer (hidden): the reference path
    std::string device;  // play --device; empty: the default device
    bool view = false;   // play --view
    bool watch = false;  // --watch: again at each save of the tune file
};

// A tune built and ready: its score, how to play it, and how long it lasts.
struct Prepared {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    tunefile::LoadedTune tune;
    player::PlaySettings settings;
    synth::Timeline timeline;
    double engineSamplesPerSecond = 0;
    double tuneSeconds = 0;   // one play of the tune
    int repeat = 1;           // plays in a row; -1 for ever
    // A looped section (--repeat, and an end time inside the tune): the
    // passes from the start time to the end time; -1 for ever. The tune then
    // plays once (repeat 1), cut by the end time, and again for each pass.
    int passes = 1;
    double totalSeconds = 0;  // where the sound ends: the plays, or the end time; infinite for ever
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(music->score().events.data()); }
    // The plays, one after another on one machine: the engines' phases
    // carry from one to the next as from chord to chord.
    void Play(music::Engine& engine) const {
        for (int i = 0; repeat < 0 || i < repeat; ++i) engine.PlayScore(bytes(), music::ScoreBytes);
    }
    bool looped() const { return passes != 1; }
    bool endless() const { return passes < 0 || !std::isfinite(totalSeconds); }
    // The notes as written, heard while the tune was built, and for play
    // --view the tune as the view shows it.
    std::unique_ptr<music::NoteRecorder> notes;
    std::optional<ViewTune> view;
    // For play --view and --watch: the score as written, before --mute.
    std::optional<music::Score> written;
};

// The voices rest in every chord; the rest of the tune stays as it is. A
// voice that never sounds, or silencing every voice that does, is most
// likely a slip: said as a warning.
void MuteVoices(music::Score& score, const std::vector<int>& mute, const std::string& tuneName) {
    if (mute.empty()) return;
    const unsigned sounding = music::SoundingVoices(score);
    unsigned muted = 0;
    for (int v : mute) muted |= 1u << (v - 1);
    for (unsigned v = 0; v < 3; ++v) {
        if (!(muted >> v & 1)) continue;
        if (!(sounding >> v & 1)) {
            Warn("voice " + std::to_string(v + 1) + " never sounds in " + tuneName + ": --mute " +
                 std::to_string(v + 1) + " changes nothing");
        }
        music::SilenceVoice(score, static_cast<std::uint8_t>(v + 1));
    }
    if (sounding != 0 && (sounding & ~muted) == 0)
        Warn("every voice that sounds in " + tuneName + " is muted: the sound is silence");
}

// A value as the user gave it: 84.69, 1.5.
std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", s);
    return buf;
}

// A tune's length in milliseconds, cut rather than rounded, so that beside
// a start time past it, the two read apart: 84.69 and 84.665. (A start time
// that reads the same is the length itself: "at the end".)
std::string Milliseconds(double length) {
    char buf[48];
    // The lift of a millionth of a millisecond keeps 84.665 (in binary a hair
    // under) from reading 84.664.
    std::snprintf(buf, sizeof buf, "%.3f", std::floor(length * 1000 + 1e-6) / 1000);
    return buf;
}

// "solo.tune · PulseSynth · tick 120", and the speed where it is not 1.
std::string ViewTitle(const Prepared& p, double speed) {
    std::string title = std::filesystem::path(p.tune.name).filename().string();
    if (title.empty()) title = p.tune.name;
    title += " \u00b7 " + std::string(synth::Describe(p.settings.engine).title) + " \u00b7 tick " +
             std::to_string(p.tune.tickLength.value_or(100));
    if (speed != 1.0) title += " \u00b7 speed " + Seconds(speed);
    return title;
}

// `diagnostics`: where the tune file's reports go. `keepSection`: a new
// version of a tune whose section loops loops it too, were it now shorter
// than the end time (the section then ends with the tune).
Prepared Prepare(const SoundOptions& o, const std::string& name, std::FILE* diagnostics = stderr,
                 bool keepSection = false) {
    Prepared p;
    p.notes = std::make_unique<music::NoteRecorder>();
    p.music->SetNoteObserver(p.notes.get());
    p.tune = tunefile::LoadTune(name, *p.music, diagnostics, !o.quiet, PlayedWith(o.engine, o.tick));
    p.tune.tickLength = ApplyTick(o.tick, *p.music, p.tune.name, p.tune.tickLength);
    // How the notes were written (Bb or A#), for the names the progress line shows.
    const music::NoteView written(p.music->score(), p.notes->notes());
    // The view shows every voice's notes, a muted one greyed.
    if (o.view || o.watch) p.written = p.music->score();
    p.settings.engine = o.engine.empty() ? p.tune.engine : *synth::EngineFromName(o.engine);
    p.settings.speed = o.speed;
    p.settings.model = *audio::SpeakerModelFromName(o.speaker);
    p.settings.endSeconds = o.endTime;
    p.settings.fromLevels = !o.edgeRenderer;
    p.settings.startSeconds = o.startTime;
    MuteVoices(p.music->score(), o.mute, p.tune.name);
    p.timeline = synth::MakeTimeline(p.settings.engine, p.bytes(), music::ScoreBytes);
    synth::SpellChords(p.timeline, written);
    p.engineSamplesPerSecond = synth::SamplesPerSecond(p.settings.engine, o.speed);
    p.tuneSeconds = double(p.timeline.totalSamples) / p.engineSamplesPerSecond;
    p.repeat = o.repeat;
    // --repeat with an end time inside the tune's one play loops the section
    // up to it; an end time past that ends the plays in a row.
    if (o.repeat != 1 && o.endTime && (keepSection || *o.endTime <= p.tuneSeconds)) {
        p.passes = o.repeat;
        p.repeat = 1;
    }
    const double plays = p.repeat < 0 ? std::numeric_limits<double>::infinity() : p.repeat * p.tuneSeconds;
    p.totalSeconds = o.endTime ? std::min(plays, *o.endTime) : plays;
    if (o.startTime > 0 && o.endTime && *o.endTime <= o.startTime)
        throw std::runtime_error("--end-time: " + Seconds(*o.endTime) + " is not after --start-time " +
                                 Seconds(o.startTime));
    if (o.startTime > 0 && o.startTime >= p.totalSeconds)
        throw std::runtime_error("--start-time: " + Seconds(o.startTime) +
                                 (o.startTime > p.totalSeconds ? " is past" : " is at") + " the end: " + p.tune.name +
                                 " lasts " + Milliseconds(p.totalSeconds) + " seconds");
    if (o.view) {
        p.view = MakeViewTune(ViewTitle(p, o.speed), *p.written, p.notes->notes(), p.timeline, p.engineSamplesPerSecond,
                              p.totalSeconds, tunefile::Notation(p.tune));
        for (int v : o.mute) p.view->muted |= 1u << (v - 1);
        if (p.tune.builtIn == nullptr && name != "-") p.view->editPath = p.tune.name;
    }
    return p;
}

Prepared Copy(const Prepared& p) {
    Prepared c;
    *c.music = *p.music;
    c.tune = p.tune;
    c.settings = p.settings;
    c.timeline = p.timeline;
    c.engineSamplesPerSecond = p.engineSamplesPerSecond;
    c.tuneSeconds = p.tuneSeconds;
    c.repeat = p.repeat;
    c.passes = p.passes;
    c.totalSeconds = p.totalSeconds;
    return c;
}

// The same tune with every voice but `voice` (0 to 2) silent.
Prepared StemOf(const Prepared& p, unsigned voice) {
    Prepared s = Copy(p);
    // The chords keep their times and spelling; the silenced voices' pitches go.
    for (unsigned v = 0; v < 3; ++v) {
        if (v == voice) continue;
        music::SilenceVoice(s.music->score(), static_cast<std::uint8_t>(v + 1));
        for (synth::TimedChord& c : s.timeline.chords) c.pitch[v] = 0;
    }
    return s;
}

bool ShowProgress(const SoundOptions& o) {
    if (o.quiet || o.progress < 0) return false;
    return o.progress > 0 || isatty(STDERR_FILENO);
}

// Plays `p` into `sink`, `passes` times (a looped section's, each after the
// last one's end time, rising from silence); on any failure the sink is
// aborted (no half-written file), and a stop by signal becomes Interrupted.
player::Ending Produce(const Prepared& p, const player::PlaySettings& settings, audio::AudioSink& sink,
                       std::optional<ProgressLine>& line, int passes = 1) {
    try {
        player::Ending ending = player::Ending::TuneEnd;
        for (int i = 0; i < passes && ending != player::Ending::Stopped; ++i) {
            player::RunSink pass(sink, i > 0, i + 1 == passes);
            ending = player::PlayOn(settings, pass, [&](music::Engine& engine) { p.Play(engine); });
        }
        line.reset();
        return ending;
    } catch (...) {
        line.reset();
        sink.Abort();
        if (StopOnSignal::Signalled()) throw Interrupted();
        throw;
    }
}

// --- level: --gain, --normalize, --fade ---

struct Level {
    double gainDb = 0;
    std::uint64_t totalSamples = 0;  // known when there is a fade
    std::uint64_t fadeSamples = 0;
    bool shaped() const { return gainDb != 0 || fadeSamples > 0; }
};

// A render that keeps nothing: the length of what `p` plays, in samples
// (every pass of a looped section, each the same).
std::uint64_t CountSamples(const Prepared& p, int sampleRate) {
    audio::NullSink null(sampleRate);
    player::PlayOn(p.settings, null, [&](music::Engine& engine) { p.Play(engine); });
    return null.samplesWritten() * static_cast<std::uint64_t>(std::max(1, p.passes));
}

// Plays `p` into `sink` at `level`, `passes` times.
player::Ending ProduceAt(const Prepared& p, const player::PlaySettings& settings, const Level& level,
                         audio::AudioSink& sink, std::optional<ProgressLine>& line, int passes = 1) {
    if (!level.shaped()) return Produce(p, settings, sink, line, passes);
    player::LevelSink shaped(sink, {level.gainDb, level.totalSamples, level.fadeSamples});
    return Produce(p, settings, shaped, line, passes);
}

std::string NoLoudness(const std::string& tuneName) {
    return tuneName + " has no loudness to measure (silence, or under 0.4 s): --normalize leaves its level as it is";
}

// `gainDb`: the level already known (the mix's, for its stems).
Level PlanLevel(const SoundOptions& o, const Prepared& p, int sampleRate, std::optional<double> gainDb = {}) {
    Level level;
    if (o.fade > 0) {
        if (p.looped() && p.endless()) {
            Warn("--fade: the section of " + p.tune.name + " plays for ever: there is no end to fade");
        } else if (p.endless()) {
            Warn("--fade: " + p.tune.name + " plays for ever: without --end-time there is no end to fade");
        } else {
            level.totalSamples = CountSamples(p, sampleRate);
            level.fadeSamples = std::min<std::uint64_t>(
                level.totalSamples, static_cast<std::uint64_t>(std::llround(o.fade * sampleRate)));
        }
    }
    if (gainDb) {
        level.gainDb = *gainDb;
    } else if ((o.normalize || o.loudness) && music::SoundingVoices(p.music->score()) == 0) {
        // All rests, or every voice muted: silence, whatever a speaker model
        // makes of its start (the wave engine's idle level is a small step,
        // which the gain would lift to the ceiling).
        Warn(NoLoudness(p.tune.name));
    } else if (o.normalize || o.loudness) {
        // What is heard, measured: one play of a tune played for ever.
        Prepared const* measured = &p;
        Prepared once;
        if (p.looped()) {  // a pass is what is heard
            once = Copy(p);
            once.passes = 1;
            measured = &once;
        } else if (p.endless()) {
            once = Copy(p);
            once.repeat = 1;
            once.totalSeconds = p.tuneSeconds;
            once.settings.startSeconds = 0;
            measured = &once;
        }
        MeterSink meter(sampleRate);
        std::optional<ProgressLine> none;
        Level fadeOnly = level;
        fadeOnly.gainDb = 0;
        ProduceAt(*measured, measured->settings, fadeOnly, meter, none);
        const double target = o.loudness.value_or(DefaultLoudness);
        if (const std::optional<NormalGain> gain = NormalizeGain(meter.meter(), target)) {
            Note(NormalizeNote(p.tune.name, meter.meter(), *gain, target));
            level.gainDb = gain->gainDb;
        } else {
            Warn(NoLoudness(p.tune.name));
        }
    } else if (o.gainDb) {
        level.gainDb = *o.gainDb;
    }
    return level;
}

// --- end of level ---

// --- play's device: --device, --list-devices, the stream's name ---

// The sound server names the stream after the tune: a built-in tune's name,
// a file's name without its folder and extension.
std::string StreamName(const tunefile::LoadedTune& tune) {
    const std::string stem = std::filesystem::path(tune.name).stem().string();
    return stem.empty() ? tune.name : stem;
}

// A device named that is not there is a slip on the command line (exit 1);
// no device at all is exit 69.
std::unique_ptr<audio::output::DeviceSink> OpenDevice(int sampleRate, const std::string& device,
                                                      const std::string& streamName) {
    try {
        audio::output::DeviceOptions options;
        options.device = device;
        options.streamName = streamName;
        // After Ctrl-C the sound fades and the device plays that out; a
        // sound server that no longer answers is not waited for.
        options.stopSoon = &StopOnSignal::Signalled;
        return std::make_unique<audio::output::DeviceSink>(sampleRate, options);
    } catch (const audio::output::UnknownDeviceError& e) {
        throw std::runtime_error(std::string("--device: ") + e.what());
    } catch (const audio::output::DeviceError& e) {
        throw NoSoundDevice(std::string(e.what()) + " (speaker render writes the tune to a file instead)");
    }
}

// One name a line on standard output, as --device takes them.
void ListDevices() {
    audio::output::PlaybackDeviceList list;
    try {
        list = audio::output::PlaybackDevices();
    } catch (const audio::output::DeviceError& e) {
        throw NoSoundDevice(e.what());
    }
    if (!list.listed) Note("the " + list.driver + " audio driver names no devices: play uses its default");
    if (list.listed && list.names.empty())
        throw NoSoundDevice("no sound device: the " + list.driver + " audio driver lists none");
    for (const std::string& name : list.names) std::printf("%s\n", name.c_str());
    FinishStandardOutput();
}

void AddDeviceOptions(CLI::App* play, SoundOptions& o) {
    play->add_option("--device", o.device, "Play on this device, named as --list-devices names it (default: the "
                                           "sound server's default)")
        ->type_name("NAME");
    // Needs no tune: lists, and ends the command there.
    play->add_flag_callback(
        "--list-devices",
        [] {
            ListDevices();
            throw CLI::Success();
        },
        "List the playback devices, one a line, and exit");
}

// --- end of play's device ---

// --watch takes tune files, and writes them again and again: not to standard output.
void RefuseUnwatchable(const SoundOptions& o, bool render) {
    for (const std::string& name : o.tunes) {
        if (name == "-") throw std::runtime_error("--watch: standard input is read once: give a tune file to watch");
        if (tunes::FindTune(name) != nullptr)
            throw std::runtime_error("--watch: " + name + " is a built-in tune: give a tune file to watch (" +
                                     name + ".tune in tunes/ is its text)");
    }
    if (render && o.output == "-")
        throw std::runtime_error("--watch renders again at each save: give -o a file name, not -");
}

// Why a watched file cannot be read, as a line says it; none when it was
// read (then its reader tells what is wrong with it, if anything).
std::optional<std::string> Unreadable(const console::FileWatch& watch) {
    if (watch.folderGone()) return "the folder " + watch.folder() + " of " + watch.path() + " is gone";
    if (watch.error() == 0) return std::nullopt;
    if (watch.error() == ENOENT) return watch.path() + " is gone";
    if (watch.error() == EISDIR) return watch.path() + " is a folder now";
    return watch.path() + " cannot be read: " + std::strerror(watch.error());
}

// --- play --watch ---

console::TuneNotes NotesOf(const Prepared& p) {
    return console::NotesInTime(*p.written, p.notes->notes(), p.timeline, p.engineSamplesPerSecond);
}

// The new version in place of the old. The score is copied into the old
// one's, which the session holds and edits.
void TakeVersion(Prepared& p, Prepared&& fresh) {
    *p.music = *fresh.music;  // still heard by fresh.notes, which p takes
    p.notes = std::move(fresh.notes);
    p.tune = std::move(fresh.tune);
    p.settings = fresh.settings;
    p.timeline = std::move(fresh.timeline);
    p.engineSamplesPerSecond = fresh.engineSamplesPerSecond;
    p.tuneSeconds = fresh.tuneSeconds;
    p.repeat = fresh.repeat;
    p.totalSeconds = fresh.totalSeconds;
    p.view = std::move(fresh.view);
    p.written = std::move(fresh.written);
}

// What a tune's reader writes, kept as text.
class ReportText {
public:
    ReportText() : file_(::open_memstream(&text_, &size_)) {
        if (file_ == nullptr) throw std::runtime_error("out of memory");
    }
    ~ReportText() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(text_);
    }
    ReportText(const ReportText&) = delete;
    ReportText& operator=(const ReportText&) = delete;
    std::FILE* file() const { return file_; }
    std::string Take() {
        std::fflush(file_);
        return std::string(text_ != nullptr ? text_ : "", size_);
    }

private:
    char* text_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// While it lives, notes and warnings are not shown: those said at the start
// (a --mute that changes nothing, --normalize's gain) are not said again at
// each save.
class SaidOnce {
public:
    SaidOnce() : quiet_(Quiet()) { SetQuiet(true); }
    ~SaidOnce() { SetQuiet(quiet_); }
    SaidOnce(const SaidOnce&) = delete;
    SaidOnce& operator=(const SaidOnce&) = delete;

private:
    bool quiet_;
};

struct CheckedSave {
    std::optional<Prepared> fresh;  // a good version
    Level level;                    // its level
    SessionWatch::Save save;
};

// `looped`: the version playing loops its section, and so does this one.
CheckedSave CheckSave(const SoundOptions& o, const std::string& name, bool looped) {
    const SaidOnce once;
    CheckedSave checked;
    ReportText reports;
    try {
        checked.fresh = Prepare(o, name, reports.file(), looped);
        checked.level = PlanLevel(o, *checked.fresh, o.sampleRate);
        checked.save.good = true;
    } catch (const std::runtime_error& e) {
        checked.fresh.reset();
        checked.save.summary = MessageLine(std::string(e.what()) + "; the last good version plays on");
    }
    checked.save.reports = reports.Take();
    return checked;
}

// --- end of play --watch ---

void PlayOne(const SoundOptions& o, Prepared& p, console::FileWatch* saves) {
    Level level = PlanLevel(o, p, o.sampleRate);
    std::unique_ptr<audio::output::DeviceSink> device = OpenDevice(o.sampleRate, o.device, StreamName(p.tune));
    // Ctrl-C ends the sound where it is, with the short fade of an end time,
    // and lets the device play that out; a second Ctrl-C ends at once.
    StopOnSignal stop(nullptr);
    // Keys come from the terminal, unless a tune is read from it.
    const bool keys = std::find(o.tunes.begin(), o.tunes.end(), "-") == o.tunes.end() && StartsKeys();
    // A view asked for on a terminal too small for it shows the line instead.
    const bool line = ShowProgress(o) || (o.view && !o.quiet && isatty(STDERR_FILENO));
    PlaySession session(o.sampleRate, line, keys, p.view ? &*p.view : nullptr);
    const auto produce = [&](const player::PlaySettings& settings, audio::AudioSink& sink,
                             std::optional<ProgressLine>& line, bool lastPass) {
        // A looped section's fade is its last pass's end: counted in that pass.
        Level pass = level;
        if (p.looped() && !lastPass) pass.fadeSamples = 0;
        if (p.looped() && lastPass && p.passes > 0) pass.totalSamples = level.totalSamples / std::uint64_t(p.passes);
        return ProduceAt(p, settings, pass, sink, line);
    };
    SessionTune tune{p.settings, p.timeline, p.engineSamplesPerSecond, p.tuneSeconds, p.totalSeconds, p.passes};
    // play --watch: a save is read and checked off the sound's thread (a long
    // tune, or --normalize's measure, would hold the sound up), and a good
    // one waits here, with its level, until the session takes it.
    const std::string name = p.tune.name;
    std::future<CheckedSave> checking;
    std::optional<Prepared> fresh;
    Level freshLevel;
    const SessionWatch watch{
        [&]() -> std::optional<SessionWatch::Save> {
            if (!checking.valid()) {
                if (!saves->Changed()) return std::nullopt;
                // A file that cannot be read is one line, and nothing to read.
                if (const std::optional<std::string> why = Unreadable(*saves)) {
                    SessionWatch::Save lost;
                    lost.summary = MessageLine(*why + "; the last good version plays on");
                    return lost;
                }
                checking = std::async(std::launch::async,
                                      [&o, &name, looped = p.looped()] { return CheckSave(o, name, looped); });
                // A tune of the usual size is read in a moment: taken now, not
                // at the next ask, a burst of sound later.
                checking.wait_for(std::chrono::milliseconds(10));
            }
            if (checking.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
            CheckedSave checked = checking.get();
            fresh = std::move(checked.fresh);
            freshLevel = checked.level;
            return checked.save;
        },
        [&](double reached) {
            const double at = console::ContinueAt(NotesOf(p), NotesOf(*fresh), reached);
            TakeVersion(p, std::move(*fresh));
            fresh.reset();
            level = freshLevel;
            tune.engineSamplesPerSecond = p.engineSamplesPerSecond;
            tune.tuneSeconds = p.tuneSeconds;
            tune.totalSeconds = p.totalSeconds;
            // A section (--start-time) stays the section.
            return std::max(at, p.settings.startSeconds);
        },
        [&]() -> SessionWatch::Wait {
            if (checking.valid()) return {-1, 10};  // a save being read
            const std::optional<std::chrono::milliseconds> settles = saves->UntilSettled();
            return {saves->fd(), settles ? static_cast<int>(std::min<long long>(settles->count(), 1000)) : -1};
        }};
    if (session.Run(tune, *device, produce, p.music->score(), saves ? &watch : nullptr) == player::Ending::Stopped) {
        if (!StopOnSignal::Signalled()) {  // q: the fade plays out, and speaker is done
            device->Finish();
            return;
        }
        try {
            device->Finish();  // the fade plays out
        } catch (...) {
            device->Abort();
            if (StopOnSignal::Signalled()) throw Interrupted();  // a stalled device, stopped at once
            throw;
        }
        throw Interrupted();
    }
}

// play --watch: a tune with errors at the start is reported, and its next
// good save plays, as render --watch waits for one. Ctrl-C ends the wait.
Prepared FirstGoodVersion(const SoundOptions& o, const std::string& name, console::FileWatch& watch) {
    const std::string waits = "; waiting for a good save (Ctrl-C ends)";
    for (;;) {
        try {
            return Prepare(o, name);
        } catch (const std::runtime_error& e) {
            Tell(e.what() + waits);
        }
        // The next change that can be read.
        for (;;) {
            std::optional<std::size_t> saved;
            {
                StopOnSignal stop(nullptr);
                console::FileWatch* const one[] = {&watch};
                saved = console::WaitForChange(one, [] { return StopOnSignal::Signalled(); });
            }
            if (!saved) throw Interrupted();
            const std::optional<std::string> lost = Unreadable(watch);
            if (!lost) break;
            Tell(*lost + waits);
        }
    }
}

void RunPlay(const SoundOptions& o) {
    SetQuiet(o.quiet);
    if (o.repeat == 0) throw std::runtime_error("--repeat: 0 plays nothing: give 1 or more, or -1 for ever");
    tunefile::RefuseStandardInputTwice(o.tunes);
    if (o.watch) RefuseUnwatchable(o, false);
    // Watched from before the first read, so that no save is missed.
    std::vector<std::unique_ptr<console::FileWatch>> saves;
    if (o.watch)
        for (const std::string& name : o.tunes) saves.push_back(std::make_unique<console::FileWatch>(name));
    // Said at once: no save mends it.
    if (o.watch && o.startTime > 0 && o.endTime && *o.endTime <= o.startTime)
        throw std::runtime_error("--end-time: " + Seconds(*o.endTime) + " is not after --start-time " +
                                 Seconds(o.startTime));
    std::vector<Prepared> tunes;
    for (std::size_t i = 0; i < o.tunes.size(); ++i)
        tunes.push_back(o.watch ? FirstGoodVersion(o, o.tunes[i], *saves[i]) : Prepare(o, o.tunes[i]));
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        PlayOne(o, tunes[i], o.watch ? saves[i].get() : nullptr);
        if (QuitRequested()) break;
    }
}

// --- render's files: written whole, then named together ---

// Passes the samples on, but not the end: the file is finished, and so
// named, later, together with the others of its set (NameTogether).
class HeldFinish final : public audio::AudioSink {
public:
    explicit HeldFinish(audio::AudioSink& file) : AudioSink(file.sampleRate()), file_(file) {}
    void Finish() override {
        if (file_.stopRequested()) throw audio::PlaybackStopped();
    }
    void Abort() noexcept override { file_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override { file_.Write(samples); }
    audio::AudioSink& file_;
};

// A file holding all its sound, not yet under its name. Dropped unnamed,
// it leaves nothing.
struct Unnamed {
    std::unique_ptr<audio::AudioSink> file;
    std::string path;
    double seconds = 0;  // of sound
};

// Names the files as one: when one cannot be finished, or a stop signal
// comes meanwhile, those already named are removed again and the others
// dropped, so that a stem never stays without the rest of its tune.
void NameTogether(std::vector<Unnamed>& files, int sampleRate) {
    StopOnSignal stop(nullptr);  // a Ctrl-C now is seen between the files
    std::vector<std::string> named;  // files of their own, to remove
    try {
        for (Unnamed& f : files) {
            if (StopOnSignal::Signalled()) throw Interrupted();
            const bool own = f.path != "-" && !files::IsDirectTarget(f.path);
            f.file->Finish();
            if (own) named.push_back(f.path);
        }
        if (StopOnSignal::Signalled()) throw Interrupted();
    } catch (...) {
        for (const std::string& path : named) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        for (Unnamed& f : files) f.file->Abort();  // nothing, for a file finished
        if (StopOnSignal::Signalled()) throw Interrupted();
        throw;
    }
    for (const Unnamed& f : files)
        if (f.path != "-")
            Note("wrote " + f.path + " (" + Clock(f.seconds) + " of sound at " + std::to_string(sampleRate) + " Hz)");
}

Unnamed RenderUnnamed(const SoundOptions& o, const Prepared& p, const std::string& path,
                      std::optional<double> gainDb = {}) {
    const Level level = PlanLevel(o, p, o.sampleRate, gainDb);
    audio::output::OutputTarget target;
    target.path = path;
    if (!o.format.empty()) target.format = audio::output::FileFormatFromName(o.format);
    target.encoding = o.floatSamples ? audio::SampleEncoding::Float32 : audio::SampleEncoding::Int16;
    target.overwrite = o.force;
    target.quality = o.quality;
    if (audio::output::NeedsLength(target))
        target.knownSamples = level.fadeSamples > 0 ? level.totalSamples : CountSamples(p, o.sampleRate);
    std::unique_ptr<audio::AudioSink> file = audio::output::OpenOutput(target, o.sampleRate);
    HeldFinish held(*file);
    audio::CountingSink counting(held);
    // Ctrl-C stops at once and leaves no file.
    StopOnSignal stop(&counting, file.get());
    std::optional<ProgressLine> line;
    if (ShowProgress(o)) {
        line.emplace([&] {
            double in = double(counting.count()) / o.sampleRate;
            if (p.looped()) in = std::fmod(in, p.totalSeconds - p.settings.startSeconds);  // in this pass
            return ProgressText(in + p.settings.startSeconds, p.totalSeconds, p.timeline, p.engineSamplesPerSecond,
                                p.tuneSeconds);
        });
    }
    ProduceAt(p, p.settings, level, counting, line, p.passes);
    return {std::move(file), path, double(counting.count()) / o.sampleRate};
}

// --- end of render's files ---

// One tune into its file (or its stems), named when all are complete.
void RenderTune(const SoundOptions& o, const Prepared& p, const std::string& path) {
    if (!o.endTime && p.totalSeconds > LongRenderSeconds)
        Warn("this render holds " + Clock(p.totalSeconds) + " of sound; --end-time cuts it");
    std::vector<Unnamed> files;
    if (!o.stems) {
        files.push_back(RenderUnnamed(o, p, path));
        NameTogether(files, o.sampleRate);
        return;
    }
    const unsigned sounding = music::SoundingVoices(p.music->score());
    if (sounding == 0) Warn("no voice sounds in " + p.tune.name + ": --stems writes nothing for it");
    // The stems take the mix's level, so that they keep theirs to one another.
    const double gain = PlanLevel(o, p, o.sampleRate).gainDb;
    for (unsigned v = 0; v < 3; ++v)
        if (sounding >> v & 1) files.push_back(RenderUnnamed(o, StemOf(p, v), StemPath(path, v + 1), gain));
    NameTogether(files, o.sampleRate);
}

// render --watch: each save of a tune renders it again, replacing the file
// written before; a save with errors leaves it as it was. Ctrl-C ends it.
[[noreturn]] void WatchRenders(const SoundOptions& o, std::vector<std::unique_ptr<console::FileWatch>>& watches,
                               const std::vector<std::string>& paths, std::vector<bool> written) {
    std::vector<console::FileWatch*> waiting;
    for (const auto& w : watches) waiting.push_back(w.get());
    Note("watching for saves (Ctrl-C ends)");
    for (;;) {
        std::optional<std::size_t> saved;
        {
            StopOnSignal stop(nullptr);
            saved = console::WaitForChange(waiting, [] { return StopOnSignal::Signalled(); });
        }
        if (!saved) throw Interrupted();
        if (const std::optional<std::string> why = Unreadable(*watches[*saved])) {
            Tell(*why + "; " + paths[*saved] + " is left as it was");
            continue;
        }
        SoundOptions again = o;
        again.force = o.force || written[*saved];  // its own file, written again
        try {
            const Prepared p = Prepare(again, o.tunes[*saved]);
            MakeOutputFolder(o.output);  // -o FOLDER/ is made again if it was removed meanwhile
            RenderTune(again, p, paths[*saved]);
            written[*saved] = true;
        } catch (const Interrupted&) {
            throw;
        } catch (const std::runtime_error& e) {
            if (StopOnSignal::Signalled()) throw Interrupted();
            Tell(std::string(e.what()) + "; " + paths[*saved] + " is left as it was");
        }
    }
}

void RunRender(const SoundOptions& o) {
    SetQuiet(o.quiet);
    if (o.stems && o.output == "-")
        throw std::runtime_error("--stems writes a file for each voice: give -o a folder or a file name, not -");
    if (IsTerminal(o.output))
        throw std::runtime_error("-o " + o.output + ": " + (o.output == "-" ? "standard output" : "that") +
                                 " is a terminal, and sound is not text: pipe it into a player or give -o a file "
                                 "name");
    tunefile::RefuseStandardInputTwice(o.tunes);
    if (o.watch) RefuseUnwatchable(o, true);
    // Watched from before the first read, so that no save is missed.
    std::vector<std::unique_ptr<console::FileWatch>> watches;
    if (o.watch)
        for (const std::string& name : o.tunes) watches.push_back(std::make_unique<console::FileWatch>(name));
    std::vector<std::optional<Prepared>> tunes;
    std::vector<std::string> stems;
    for (const std::string& name : o.tunes) {
        try {
            tunes.push_back(Prepare(o, name));
        } catch (const std::runtime_error& e) {
            // Watched, a tune with errors waits for its next save.
            if (!o.watch) throw;
            Tell(e.what());
            tunes.emplace_back();
        }
        stems.push_back(TuneStem(tunes.back() ? tunes.back()->tune.name : name));
    }
    const std::string extension =
        o.format.empty() ? ".wav"
                         : std::string(audio::output::FormatInfo(*audio::output::FileFormatFromName(o.format)).extensions[0]);
    const std::vector<std::string> paths = OutputPaths(stems, o.output, extension);
    MakeOutputFolder(o.output);
    std::vector<bool> written(tunes.size(), false);
    for (std::size_t i = 0; i < tunes.size(); ++i) {
        if (!tunes[i]) continue;
        RenderTune(o, *tunes[i], paths[i]);
        written[i] = true;
    }
    if (o.watch) WatchRenders(o, watches, paths, std::move(written));
}

void AddSoundOptions(CLI::App* cmd, SoundOptions& o, bool play) {
    cmd->add_option("tunes", o.tunes,
                    tunefile::TuneArgumentHelp() +
                        (play ? "; several play one after another" : "; several make one file each"))
        ->required();
    cmd->add_option("--samplerate", o.sampleRate, "Output sample rate, 8000 to 384000 Hz (default 48000)")
        ->type_name("HZ")
        ->transform(WholeNumber(8000, 384000, "Hz"));
    std::string models;
    for (const audio::SpeakerModelInfo& m : audio::SpeakerModels)
        models += (models.empty() ? "" : ", ") + std::string(m.name) + " (" + std::string(m.summary) + ")";
    cmd->add_option("--speaker", o.speaker, "Speaker model: " + models + "; default pc")
        ->type_name("MODEL")
        ->check(OneOf(SpeakerModelNames(), "a speaker model"));
    cmd->add_option("--speed", o.speed,
                    "Speed of the virtual PC, 0.01 to 100: 2 plays an octave higher and twice as fast")
        ->type_name("FACTOR")
        ->check(Number(0.01, 100));
    const std::vector<std::string> engines = EngineNames();
    std::vector<std::string> titled;
    for (const synth::EngineInfo& e : synth::Engines)
        titled.push_back(std::string(e.name) + " (" + std::string(e.title) + ")");
    cmd->add_option("--engine", o.engine, "Engine: " + ListOf(titled) + "; default: the tune's own")
        ->type_name("NAME")
        ->check(OneOf(engines, "an engine"));
    AddTickOption(cmd, o.tick);
    cmd->add_option("--start-time", o.startTime,
                    "Start this many seconds in; the sound is exactly that part of the whole (the machine runs "
                    "from the beginning, unheard)")
        ->type_name("SECONDS")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    cmd->add_option("--end-time", o.endTime,
                    "Stop this many seconds in (counted from the beginning, not from --start-time), the sound "
                    "fading out over the last 10 ms")
        ->type_name("SECONDS")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    if (play) {
        cmd->add_option("--repeat", o.repeat,
                        "Play the tune N times in a row, 1 to 1000, or -1 for ever; the engines' phases carry "
                        "from one play to the next. With an --end-time inside the tune, play the section from "
                        "--start-time to --end-time N times (a loop)")
            ->type_name("N")
            ->transform(WholeNumber(-1, MaxRepeat));
    } else {
        cmd->add_option("--repeat", o.repeat,
                        "Play the tune N times in a row, 1 to 1000; the engines' phases carry from one play to "
                        "the next. With an --end-time inside the tune, play the section from --start-time to "
                        "--end-time N times (a loop)")
            ->type_name("N")
            ->transform(WholeNumber(1, MaxRepeat));
    }
    cmd->add_option("--fade", o.fade, "Fade out over the last SECONDS of the sound (default: 10 ms)")
        ->type_name("SECONDS")
        ->check(Number(0, MaxEndSeconds, "seconds"));
    CLI::Option* gain = cmd->add_option("--gain", o.gainDb, "Change the level by DB decibels, -60 to 60 (6 doubles "
                                                            "it); the default level is the engines' own")
                            ->type_name("DB")
                            ->check(Number(-60, 60, "dB"));
    CLI::Option* normalize =
        cmd->add_flag("--normalize", o.normalize,
                      "Bring the loudness to -16 LUFS (ITU-R BS.1770 integrated loudness), keeping the true peak at "
                      "or below -1 dBTP; measured first by a render, far faster than real time");
    CLI::Option* loudness =
        cmd->add_option("--loudness", o.loudness, "--normalize to this loudness instead, -40 to -5 LUFS")
            ->type_name("LUFS")
            ->check(Number(-40, -5, "LUFS"));
    gain->excludes(normalize)->excludes(loudness);
    cmd->add_option("--mute", o.mute, "Silence voice N (1 to 3); one voice per --mute, repeatable")
        ->type_name("N")
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all()
        ->transform(WholeNumber(1, 3));
    cmd->add_flag("-q,--quiet", o.quiet, "Print nothing but errors");
    cmd->add_flag("--watch", o.watch,
                  play ? "Play each saved version of the tune files as it is saved, from the same place in the "
                         "music; a version with errors is shown and the last good one plays on"
                       : "Render each tune file again each time it is saved, until Ctrl-C; a version with errors "
                         "is shown and leaves the file as it was");
    cmd->add_flag("--edge-renderer", o.edgeRenderer, "Render from the port writes' edges (the reference)")->group("");
    cmd->add_flag_callback("--progress", [&o] { o.progress = 1; }, "Show a progress line (default: on a terminal)");
    cmd->add_flag_callback("--no-progress", [&o] { o.progress = -1; }, "Show no progress line");
}

}  // namespace

void AddPlayCommands(CLI::App& app) {
    auto play = std::make_shared<SoundOptions>();
    CLI::App* p = app.add_subcommand("play", "Play tunes on the sound device");
    AddSoundOptions(p, *play, true);
    AddDeviceOptions(p, *play);
    p->add_flag("--view", play->view,
                "Show the tune as it plays: a lane of notes for each voice scrolling past a playhead, the time, "
                "and the rows of a tune file that sound (on a terminal large enough; else the progress line)");
    p->footer(KeysHelp());
    p->callback([play] { RunPlay(*play); });

    auto render = std::make_shared<SoundOptions>();
    CLI::App* r = app.add_subcommand("render", "Render tunes to sound files or to standard output");
    AddSoundOptions(r, *render, false);
    const std::vector<std::string> formats = audio::output::FileFormatNames();
    r->add_option("-o,--output", render->output,
                  "Output file (" + audio::output::FileExtensionList() +
                      "), or a folder (for several tunes), or - for standard output (raw samples; a WAV file "
                      "with --format wav); default: each tune's name with .wav, or the extension of --format")
        ->type_name("FILE");
    r->add_option("--format", render->format,
                  "File format: " + audio::output::FileFormatSummary(audio::output::Available::Assumed) +
                      " (default: from the file name)")
        ->type_name("FORMAT")
        ->check(OneOf(formats, "a file format"));
    r->add_option("--quality", render->quality,
                  "Quality of the lossy formats, 0 (smallest) to 10 (best); the library's default otherwise")
        ->type_name("Q")
        ->check(Number(0, 10));
    r->add_flag("--float", render->floatSamples, "32-bit float samples (default: 16-bit integers)");
    r->add_flag("--stems", render->stems,
                "One file per sounding voice, NAME-voice1.wav ..., the other voices silent; the engines do not "
                "mix voices linearly, so the stems do not add up to the whole");
    r->add_flag("--force", render->force, "Replace an existing file");
    r->callback([render] { RunRender(*render); });
}

}  // namespace cli

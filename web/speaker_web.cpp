// The browser's way into the core: a tune built from text, with the same
// diagnostics as `speaker check`, its notes for the piano roll, its render
// in chunks of PCM handed to a JavaScript callback, its MIDI file and its
// DOS program; and a file of another notation imported as a tune. The
// samples are those of `speaker render` at the same settings, the MIDI and
// DOS bytes those of `speaker export` and the tune text that of `speaker
// import`: the same reader, engines, virtual PC, renderer, MIDI writer, DOS
// player and imports, only the sink differs.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/audio_sink.hpp"
#include "player/play.hpp"
#include "player/start_cut.hpp"
#include "audio/speaker_model.hpp"
#include "export/dos/program.hpp"
#include "export/midi/midi_export.hpp"
#include "imports/file/import_file.hpp"
#include "music/music.hpp"
#include "music/note_view.hpp"
#include "synth/engines.hpp"
#include "synth/rhythm.hpp"
#include "synth/timeline.hpp"
#include "tunefile/tune_file.hpp"

namespace web {
namespace {

using emscripten::val;

// The output rate of the page: its AudioContext runs at the same rate.
constexpr int SampleRate = 48000;
// Samples per chunk handed to JavaScript: the first a tenth of a second, so
// that playback starts at once; each after it twice the one before, up to
// two seconds, so that a long tune crosses into JavaScript (a call, a copy
// and a message each) a few dozen times rather than a thousand.
constexpr std::size_t FirstChunkSamples = 4800;
constexpr std::size_t LongestChunkSamples = 96000;

struct Built {
    std::unique_ptr<music::Music> music = std::make_unique<music::Music>();
    tunefile::Source source;
    tunefile::Result result;
    // `notes`, when given, hears every note the reader places.
    Built(std::string name, std::string text, music::NoteObserver* notes = nullptr,
          const tunefile::ReadOptions& options = {})
        : source(std::move(name), std::move(text)) {
        music->SetNoteObserver(notes);
        result = tunefile::ReadTune(source, *music, options);
        music->SetNoteObserver(nullptr);
    }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(music->score().events.data()); }
};

// The engine that `settings` choose in place of the tune's own; none: the tune's.
std::optional<synth::EngineKind> EngineSetting(const val& settings) {
    if (settings.hasOwnProperty("engine") && settings["engine"].isString()) {
        if (auto kind = synth::EngineFromName(settings["engine"].as<std::string>())) return *kind;
        throw std::invalid_argument("unknown engine '" + settings["engine"].as<std::string>() + "'");
    }
    return std::nullopt;
}

synth::EngineKind EngineOf(const Built& built, const val& settings) {
    return EngineSetting(settings).value_or(built.result.engine.value_or(synth::EngineKind::Wave));
}

double SpeedOf(const val& settings) {
    if (!settings.hasOwnProperty("speed")) return 1.0;
    const double speed = settings["speed"].as<double>();
    // The command line's range.
    if (!(speed >= 0.01 && speed <= 100.0)) throw std::invalid_argument("speed must be from 0.01 to 100");
    return speed;
}

// Reads the tune: {problems: [{text (as `speaker check` prints it),
// severity, line, column, message}], errors, warnings, engine,
// samplesPerSecond, totalSeconds, notes: Float64Array of (voice, pitch,
// start, samples) in engine samples, voice by voice in time order, sources:
// Uint32Array of (line, column) per note, in the same order: where its
// letter is in the text, 1-based (0, 0 where the reader placed none)}.
val Analyze(std::string name, std::string text, val settings) {
    music::NoteRecorder recorder;
    // The warnings of played lengths speak of the engine chosen.
    Built built(std::move(name), std::move(text), &recorder, {EngineSetting(settings), std::nullopt});
    val out = val::object();
    val problems = val::array();
    for (const tunefile::Diagnostic& d : built.result.diagnostics) {
        val p = val::object();
        p.set("text", tunefile::Format(built.source, d));
        p.set("severity", d.severity == tunefile::Severity::Error ? "error" : "warning");
        p.set("line", d.line);
        p.set("column", d.column);
        p.set("message", d.message);
        problems.call<void>("push", p);
    }
    out.set("problems", problems);
    out.set("errors", static_cast<double>(built.result.errors));
    out.set("warnings", static_cast<double>(built.result.warnings));
    const synth::EngineKind engine = EngineOf(built, settings);
    out.set("engine", std::string(synth::Describe(engine).name));
    const double samplesPerSecond = synth::SamplesPerSecond(engine, SpeedOf(settings));
    out.set("samplesPerSecond", samplesPerSecond);
    if (!built.result.ok()) return out;
    // The notes as written (two of one pitch in a row stay two), timed by
    // the chords they cover: a chord ordinal indexes the timeline.
    const synth::Timeline timeline = synth::MakeTimeline(engine, built.bytes(), music::ScoreBytes);
    const music::NoteView view(built.music->score(), recorder.notes());
    std::vector<double> notes;
    std::vector<std::uint32_t> sources;
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        const std::vector<tunefile::SourcePlace>& map = built.result.sourceMap[v - 1u];
        for (const music::Note& n : view.notes(v)) {
            const std::optional<synth::Timeline::Span> span = timeline.SamplesOf(n);
            if (!span) continue;
            notes.insert(notes.end(),
                         {double(v), double(n.pitch), double(span->first), double(span->end - span->first)});
            const tunefile::SourcePlace at = n.ordinal < map.size() ? map[n.ordinal] : tunefile::SourcePlace{0, 0};
            sources.insert(sources.end(), {at.line, at.column});
        }
    }
    out.set("notes", val::global("Float64Array").new_(val(emscripten::typed_memory_view(notes.size(), notes.data()))));
    out.set("sources",
            val::global("Uint32Array").new_(val(emscripten::typed_memory_view(sources.size(), sources.data()))));
    out.set("totalSeconds", double(timeline.totalSamples) / samplesPerSecond);
    return out;
}

// A tune with errors is never played or exported: the page shows why.
void RequireNoErrors(const Built& built) {
    if (!built.result.ok())
        throw std::runtime_error(built.source.name() + ": " + std::to_string(built.result.errors) +
                                 (built.result.errors == 1 ? " error" : " errors"));
}

// The tune as a Standard MIDI File: {bytes: Uint8Array}, what `speaker
// export NAME -o x.mid` writes for the same text; settings: {speed, engine
// (default: the tune's own)}. The tune's own tick length holds, and the
// track names the tune by `name`, as the command names it by its path.
val Midi(std::string name, std::string text, val settings) {
    music::NoteRecorder recorder;
    Built built(std::move(name), std::move(text), &recorder);
    RequireNoErrors(built);
    exports::midi::ExportSettings midi;
    midi.title = built.source.name();
    midi.engine = EngineOf(built, settings);
    midi.tickLength = built.result.tickLength;
    midi.speed = SpeedOf(settings);
    midi.barLength = synth::BarOf(built.music->score(), midi.engine, recorder.notes());
    const std::vector<std::uint8_t> bytes = exports::midi::MakeMidi(*built.music, recorder.notes(), midi);
    val out = val::object();
    // A copy out of the module's memory, which the next call may move.
    out.set("bytes", val::global("Uint8Array").new_(val(emscripten::typed_memory_view(bytes.size(), bytes.data()))));
    return out;
}

// The tune as a DOS program: {bytes: Uint8Array, container: "com" | "exe",
// warnings: [lines]}, what `speaker export NAME -o FILE` writes for the
// same text; settings: {engine (default: the tune's own), speed, calibrate,
// fileName (the name it is saved as: DOS's word on it is a warning)}. As on
// the command line, a speed other than 1 needs calibrate.
val Dos(std::string name, std::string text, val settings) {
    Built built(std::move(name), std::move(text));
    RequireNoErrors(built);
    exports::dos::ProgramSettings program;
    program.engine = EngineOf(built, settings);
    program.speed = SpeedOf(settings);
    program.calibrate = settings.hasOwnProperty("calibrate") && settings["calibrate"].as<bool>();
    if (program.speed != 1.0 && !program.calibrate)
        throw std::invalid_argument("a DOS program plays at the speed of its CPU: a speed needs calibrate");
    const std::string fileName = settings.hasOwnProperty("fileName") ? settings["fileName"].as<std::string>() : "";
    const exports::dos::NamedProgram named = exports::dos::ProgramForFile(
        program, exports::dos::EventBytes(built.music->score()), fileName, !fileName.empty(), built.source.name());
    const exports::dos::Program& made = named.program;
    val warnings = val::array();
    for (const std::string& w : named.warnings) warnings.call<void>("push", w);
    val out = val::object();
    out.set("bytes", val::global("Uint8Array").new_(val(emscripten::typed_memory_view(made.bytes.size(), made.bytes.data()))));
    out.set("container", made.container == exports::dos::Container::Com ? "com" : "exe");
    out.set("warnings", warnings);
    return out;
}

// A file imported as a tune: {tune (text), format ("MIDI", "ABC", ...),
// warnings: [lines]}, the text `speaker import NAME` writes and the
// warnings it prints, one line each; `bytes` are the file's, `name` its
// name (its extension chooses the format, as on the command line, else its
// contents do). Where nothing can be imported, or the text has errors, one
// line says why (the first error, and how many there are).
val ImportFile(std::string name, std::string bytes) {
    const imports::file::Imported result = imports::file::ImportFile(name, name, bytes, {});
    if (result.errors > 0) {
        std::string first;
        for (const imports::file::Message& m : result.messages)
            if (m.severity == tunefile::Severity::Error) {
                first = m.line;
                break;
            }
        throw std::runtime_error(result.errors == 1 ? first : first + " (" + result.ErrorCount(name) + ")");
    }
    val warnings = val::array();
    for (const imports::file::Message& m : result.messages) warnings.call<void>("push", m.line);
    val out = val::object();
    out.set("tune", result.tune);
    out.set("format", std::string(imports::file::FormatName(result.format)));
    out.set("warnings", warnings);
    return out;
}

// Thrown through the engine when a render's window is full.
struct WindowFull {};

// Hands the first `limit` samples it is given to `onChunk` in chunks of
// growing length (the last one shorter), as Int16Array or Float32Array views
// into the module's memory: the callback copies what it keeps before it
// returns. A sample beyond them throws WindowFull.
class ChunkSink final : public audio::AudioSink {
public:
    ChunkSink(bool int16, std::uint64_t limit, val onChunk)
        : AudioSink(SampleRate), int16_(int16), limit_(limit), onChunk_(std::move(onChunk)) {
        floats_.reserve(LongestChunkSamples);
    }
    std::uint64_t written() const { return written_; }
    void Finish() override { Flush(); }
    void Abort() noexcept override { floats_.clear(); }

private:
    void WriteSamples(std::span<const float> samples) override {
        while (!samples.empty()) {
            if (position_ == limit_) {
                Flush();
                throw WindowFull{};
            }
            const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_ - floats_.size(), limit_ - position_));
            const std::size_t take = std::min(samples.size(), room);
            floats_.insert(floats_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
            samples = samples.subspan(take);
            position_ += take;
            if (floats_.size() == chunk_) Flush();
        }
    }
    void Flush() {
        if (floats_.empty()) return;
        written_ += floats_.size();
        if (int16_) {
            ints_.resize(floats_.size());
            audio::ToInt16(floats_, ints_.data());
            onChunk_(val(emscripten::typed_memory_view(ints_.size(), ints_.data())));
        } else {
            onChunk_(val(emscripten::typed_memory_view(floats_.size(), floats_.data())));
        }
        floats_.clear();
        chunk_ = std::min(2 * chunk_, LongestChunkSamples);
    }

    bool int16_;
    std::size_t chunk_ = FirstChunkSamples;
    std::uint64_t limit_;
    std::uint64_t position_ = 0;  // of the next sample given
    val onChunk_;
    std::vector<float> floats_;
    std::vector<std::int16_t> ints_;
    std::uint64_t written_ = 0;
};

struct Rendered {
    std::uint64_t samples;  // handed to the callback
    bool ended;             // the stream ended inside the window
};

std::uint64_t SampleSetting(const val& settings, const char* key, std::uint64_t otherwise) {
    if (!settings.hasOwnProperty(key) || !settings[key].isNumber()) return otherwise;
    const double v = settings[key].as<double>();
    if (!(v >= 0 && v < 9e15)) throw std::invalid_argument(std::string(key) + " must be a sample index");
    return static_cast<std::uint64_t>(v);
}

// Renders the tune; settings: {model: "pc" | "flat", speed, engine, mute:
// [voice numbers], endSeconds, float: bool, fromSample, toSample (the
// window; all of it by default)}. Throws (to JavaScript, as an error
// message) for a tune with errors.
Rendered Render(std::string name, std::string text, val settings, val onChunk) {
    Built built(std::move(name), std::move(text));
    RequireNoErrors(built);
    const synth::EngineKind engine = EngineOf(built, settings);
    const double speed = SpeedOf(settings);
    audio::SpeakerModel model = audio::SpeakerModel::Pc;
    if (settings.hasOwnProperty("model")) {
        const std::string modelName = settings["model"].as<std::string>();
        auto m = audio::SpeakerModelFromName(modelName);
        if (!m) throw std::invalid_argument("unknown speaker model '" + modelName + "'");
        model = *m;
    }
    if (settings.hasOwnProperty("mute")) {
        const std::vector<int> voices = emscripten::vecFromJSArray<int>(settings["mute"]);
        for (int v : voices) {
            if (v < 1 || v > music::MaxVoices) throw std::invalid_argument("voices are 1 to 3");
            music::SilenceVoice(built.music->score(), static_cast<std::uint8_t>(v));
        }
    }
    player::PlaySettings play;
    play.engine = engine;
    play.speed = speed;
    play.model = model;
    if (settings.hasOwnProperty("endSeconds") && settings["endSeconds"].isNumber()) {
        const double endSeconds = settings["endSeconds"].as<double>();
        if (!(endSeconds >= 0)) throw std::invalid_argument("the end time must not be negative");
        play.endSeconds = endSeconds;
    }
    const bool floats = settings.hasOwnProperty("float") && settings["float"].as<bool>();

    const std::uint64_t from = SampleSetting(settings, "fromSample", 0);
    const std::uint64_t to = std::max(from, SampleSetting(settings, "toSample", UINT64_MAX));

    // A player renders a long tune window by window, so that no more than a
    // window waits in memory; the engines only play from the start, so each
    // window renders the samples before it again, unkept.
    ChunkSink sink(!floats, to - from, std::move(onChunk));
    player::SkipSink window(sink, from);
    // The player speaker's render and play use, so the page's samples are
    // theirs; it finishes the sink at the end.
    try {
        player::PlayOn(play, window,
                       [&](music::Engine& machine) { machine.PlayScore(built.bytes(), music::ScoreBytes); });
    } catch (const WindowFull&) {
        return {sink.written(), false};
    }
    return {sink.written(), true};
}

// Exceptions reach JavaScript as plain messages: the page shows them.
val Guard(auto&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        val out = val::object();
        out.set("error", std::string(e.what()));
        return out;
    }
}

}  // namespace
}  // namespace web

EMSCRIPTEN_BINDINGS(speaker) {
    emscripten::function("analyze", emscripten::optional_override([](std::string name, std::string text,
                                                                      emscripten::val settings) {
                             return web::Guard([&] { return web::Analyze(name, text, settings); });
                         }));
    emscripten::function("midi", emscripten::optional_override([](std::string name, std::string text,
                                                                   emscripten::val settings) {
                             return web::Guard([&] { return web::Midi(name, text, settings); });
                         }));
    emscripten::function("dos", emscripten::optional_override([](std::string name, std::string text,
                                                                  emscripten::val settings) {
                             return web::Guard([&] { return web::Dos(name, text, settings); });
                         }));
    emscripten::function("importFile", emscripten::optional_override([](std::string name, std::string bytes,
                                                                         emscripten::val) {
                             return web::Guard([&] { return web::ImportFile(name, bytes); });
                         }));
    emscripten::function("render", emscripten::optional_override([](std::string name, std::string text,
                                                                     emscripten::val settings, emscripten::val onChunk) {
                             return web::Guard([&] {
                                 const web::Rendered r = web::Render(name, text, settings, onChunk);
                                 emscripten::val out = emscripten::val::object();
                                 out.set("samples", double(r.samples));
                                 out.set("ended", r.ended);
                                 return out;
                             });
                         }));
}

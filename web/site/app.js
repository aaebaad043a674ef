// The playground page: an editor whose text the wasm core reads as the user
// types (in a worker), Play / Stop through an AudioWorklet fed in chunks, a
// piano roll with a playhead, WAV and MIDI downloads and a share link. The
// work is kept in the browser as it changes (keep.js).
import { builtInTunes, notationHelp } from "./content.js";
import { Defaults, FromFragment, LinkFragment, LoadDraft, SaveDraft } from "./keep.js";

const SampleRate = 48000;  // the module's output rate; the AudioContext runs at it too
const $ = (id) => document.getElementById(id);

// ---- The worker: requests by id, answers as promises -----------------------

class Core {
    constructor() {
        this.nextId = 1;
        this.pending = new Map();  // id -> {resolve, onChunk}
        this.worker = null;        // started at the first request
    }
    Start() {
        this.worker = new Worker("worker.js");
        this.worker.onmessage = (e) => {
            const m = e.data;
            const p = this.pending.get(m.id);
            if (!p) return;
            if (m.type === "chunk") {
                p.onChunk(m.samples);
                return;
            }
            this.pending.delete(m.id);
            p.resolve(m.type === "done" ? { ...m.result, milliseconds: m.milliseconds } : m.result);
        };
    }
    Request(message, onChunk) {
        if (!this.worker) this.Start();
        const id = this.nextId++;
        return new Promise((resolve) => {
            this.pending.set(id, { resolve, onChunk });
            this.worker.postMessage({ ...message, id });
        });
    }
    Analyze(name, text, settings) {
        return this.Request({ type: "analyze", name, text, settings });
    }
    Render(name, text, settings, onChunk) {
        return this.Request({ type: "render", name, text, settings }, onChunk);
    }
    Midi(name, text, settings) {
        return this.Request({ type: "midi", name, text, settings });
    }
    // Drops every request in flight (a long render included): a fresh
    // worker takes over.
    Restart() {
        this.worker?.terminate();
        this.worker = null;
        for (const p of this.pending.values()) p.resolve({ error: "stopped" });
        this.pending.clear();
    }
}

// One worker each, so that none waits for another's work: reading the text
// as it is typed (and its MIDI file, made as quickly), rendering ahead of the
// sound, rendering whole tunes.
const reader = new Core();
const player = new Core();
const renderer = new Core();

// ---- State -------------------------------------------------------------------

const state = {
    analysis: null,      // the last reading of the text
    analyzedText: null,  // the text it belongs to
    analyzedName: null,
    analyzedRead: null,  // the settings it was read at (ReadSettings)
    sound: null,         // the version playing (or starting): {text, name, read, analysis}
    playing: null,       // what is playing: its context, worklet, position and render
    starting: null,      // the Play that is setting up its audio
    lastGood: null,      // the last reading without errors: the roll shows it while the text has some
    position: 0,         // seconds: where the clock stands while nothing plays, and Play starts
};

// The speed field's number, or null while it holds none the command line
// takes (a number from 0.01 to 100).
function FieldSpeed() {
    const field = $("speed");
    const speed = field.value.trim() === "" ? NaN : Number(field.value);
    return !field.validity.badInput && speed >= 0.01 && speed <= 100 ? speed : null;
}

let speedTaken = 1;  // the field's last good number: the text is read at it while the field holds none

// Says at the speed field whether it holds a speed; while it does not, the
// tune neither plays nor downloads.
function CheckSpeed() {
    const speed = FieldSpeed();
    if (speed !== null) speedTaken = speed;
    $("speed").setAttribute("aria-invalid", String(speed === null));
    $("speed-error").textContent = speed === null ? "Speed is a number from 0.01 to 100." : "";
    ShowPlayable();
}

function Settings() {
    const mute = [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice));
    const settings = { model: $("model").value, speed: FieldSpeed() ?? speedTaken, mute };
    if ($("engine").value) settings.engine = $("engine").value;
    return settings;
}

// The settings that read the text: the engine and speed time its notes.
function ReadSettings() {
    const { speed, engine } = Settings();
    return engine ? { speed, engine } : { speed };
}

// The status line under the roll; `undo`, when given, is offered beside it.
function Status(message, undo = null) {
    $("status").textContent = message;
    offeredUndo = undo;
    $("undo").hidden = !undo;
}

let offeredUndo = null;

// ---- The editor and its diagnostics ------------------------------------------

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Characters of `row` before its 1-based byte column.
function CharsBefore(row, column) {
    return decoder.decode(encoder.encode(row).slice(0, column - 1)).length;
}

function Escape(s) {
    return s.replace(/[&<>]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[c]);
}

// `row` as HTML, each character whose index `marks` holds in a <mark> of the
// class it gives; a mark at the row's end marks a space there.
function MarkRow(row, marks) {
    let out = "";
    for (let c = 0; c <= row.length; ++c) {
        const ch = c < row.length ? Escape(row[c]) : marks.has(c) ? " " : "";
        out += marks.has(c) ? `<mark class="${marks.get(c)}">${ch}</mark>` : ch;
    }
    return out;
}

// The backdrop mirrors the text with each problem's row tinted and its
// column marked, under the transparent textarea.
function DrawBackdrop(text, problems) {
    const rows = text.split("\n");
    const byLine = new Map();
    for (const p of problems) {
        if (!byLine.has(p.line)) byLine.set(p.line, []);
        byLine.get(p.line).push(p);
    }
    const html = rows.map((row, i) => {
        const here = byLine.get(i + 1);
        if (!here) return Escape(row);
        const marks = new Map();  // char index -> severity (errors win)
        for (const p of here) {
            const at = CharsBefore(row, p.column);
            if (marks.get(at) !== "error") marks.set(at, p.severity);
        }
        const worst = here.some((p) => p.severity === "error") ? "error" : "warning";
        return `<span class="row-${worst}">${MarkRow(row, marks)}</span>`;
    });
    $("backdrop").innerHTML = html.join("\n") + "\n";
    FollowScroll();
}

// Where each voice's note sounding at `seconds` is written: [{voice, line,
// column}], voices in order; none for a voice that rests or a note the
// reader placed nowhere.
function SoundingAt(a, seconds) {
    const notes = a?.notes, sources = a?.sources;
    if (!notes || !sources) return [];
    const found = [];
    for (let i = 0, k = 0; i < notes.length; i += 4, k += 2) {
        const t0 = notes[i + 2] / a.samplesPerSecond;
        const t1 = (notes[i + 2] + notes[i + 3]) / a.samplesPerSecond;
        if (seconds >= t0 && seconds < t1 && sources[k] > 0) found.push({ voice: notes[i], line: sources[k], column: sources[k + 1] });
    }
    return found;
}

let soundingKey = "";

// Marks the notes sounding at `seconds` (none when null) on the sounding
// layer, which lies over the backdrop and under the text: each voice's
// letter in the voice's colour, in the text the analysis belongs to only
// (an edited text shows no marks until read again). It is drawn again only
// when what sounds changes.
function DrawSounding(seconds) {
    const layer = $("sounding");
    const text = $("text").value;
    const shown = Shown();
    const here = seconds === null || text !== shown.text ? [] : SoundingAt(shown.analysis, seconds);
    const key = here.map((h) => `${h.voice}:${h.line}:${h.column}`).join(" ");
    if (key === soundingKey && layer.childNodes.length > 0) return;
    soundingKey = key;
    if (here.length === 0) {
        layer.textContent = text + "\n";
    } else {
        const rows = text.split("\n");
        const byLine = new Map();
        for (const h of here) {
            if (!byLine.has(h.line)) byLine.set(h.line, new Map());
            byLine.get(h.line).set(CharsBefore(rows[h.line - 1] ?? "", h.column), `sounding v${h.voice}`);
        }
        layer.innerHTML = rows.map((row, i) => {
            const marks = byLine.get(i + 1);
            return marks ? MarkRow(row, marks) : Escape(row);
        }).join("\n") + "\n";
    }
    FollowScroll();
}

// The layers under the text scroll with it.
function FollowScroll() {
    for (const id of ["backdrop", "sounding"]) {
        const layer = $(id);
        layer.scrollTop = $("text").scrollTop;
        layer.scrollLeft = $("text").scrollLeft;
    }
}

// What makes problems alike: the severity and the message's first clause,
// its note names, numbers and quoted text left out. One stray octave mark
// makes every later note of its voice too high, each its own message.
function KindOf(p) {
    const head = p.message.split(/[:;]/)[0];
    return `${p.severity} ${head.replace(/'[^']*'/g, "'").replace(/\b[A-G][#b]?(?= of octave)/g, "X").replace(/\d+/g, "N")}`;
}

// The problems in runs of one kind, in their order.
function Runs(problems) {
    const runs = [];
    for (const p of problems) {
        const last = runs.at(-1);
        if (last && KindOf(last[0]) === KindOf(p)) last.push(p);
        else runs.push([p]);
    }
    return runs;
}

// A run this long reads as one mistake and what follows from it.
const RunShownWhole = 2;

function ShowDiagnostics(analysis) {
    const box = $("diagnostics");
    box.textContent = "";
    // The report exactly as `speaker check` prints it, one block per
    // problem; a click on a block puts the cursor on its column. A run of
    // alike problems shows its first, the rest folded under a count.
    const Block = (p) => {
        const span = document.createElement("span");
        span.className = `problem ${p.severity}`;
        span.textContent = p.text;
        span.onclick = () => Select(p.line, p.column);
        return span;
    };
    for (const run of Runs(analysis.problems ?? [])) {
        if (run.length <= RunShownWhole) {
            for (const p of run) box.appendChild(Block(p));
            continue;
        }
        box.appendChild(Block(run[0]));
        const more = document.createElement("details");
        more.className = `more ${run[0].severity}`;
        const summary = document.createElement("summary");
        const lines = [...new Set(run.slice(1).map((p) => p.line))];
        const where = lines.length === 1 ? `line ${lines[0]}` : `lines ${lines[0]} to ${lines.at(-1)}`;
        summary.textContent = `and ${run.length - 1} more like it (${where}), most likely following from the first`;
        more.appendChild(summary);
        for (const p of run.slice(1)) more.appendChild(Block(p));
        box.appendChild(more);
    }
    const summary = $("summary");
    if (analysis.error) {
        summary.textContent = analysis.error;
        summary.className = "summary bad";
        return;
    }
    const count = (n, what) => `${n} ${what}${n === 1 ? "" : "s"}`;
    const parts = [];
    if (analysis.errors) parts.push(count(analysis.errors, "error"));
    if (analysis.warnings) parts.push(count(analysis.warnings, "warning"));
    summary.className = analysis.errors ? "summary bad" : "summary";
    summary.textContent =
        (parts.length ? parts.join(", ") : "No problems") +
        (analysis.errors ? ": a tune with errors does not play." : ` · ${analysis.engine} engine · ${Clock(analysis.totalSeconds)}`);
}

// The problems of the row the cursor is on, in words, under the editor.
function ShowProblemsAtCursor() {
    const area = $("text");
    const line = area.value.slice(0, area.selectionStart).split("\n").length;
    const here = (state.analysis?.problems ?? []).filter((p) => p.line === line);
    const box = $("here");
    const shown = here.slice(0, 3).map((p) => `${p.line}:${p.column}: ${p.severity}: ${p.message}`);
    if (here.length > 3) shown.push(`… and ${here.length - 3} more on this row`);
    box.textContent = shown.join("\n");
    box.className = here.some((p) => p.severity === "error") ? "here error" : "here warning";
}

function Select(line, column) {
    const area = $("text");
    const rows = area.value.split("\n");
    let at = 0;
    for (let i = 0; i < line - 1 && i < rows.length; ++i) at += rows[i].length + 1;
    at += CharsBefore(rows[line - 1] ?? "", column);
    area.focus();
    area.setSelectionRange(at, Math.min(at + 1, area.value.length));
}

let analyzeTimer = 0;
let analyzing = 0;

// Reads the text now; a newer reading overtakes an older one.
async function Analyze() {
    const text = $("text").value;
    const name = TuneName();
    const read = ReadSettings();
    const ticket = ++analyzing;
    const analysis = await reader.Analyze(name, text, read);
    if (ticket !== analyzing) return;
    state.analysis = analysis;
    state.analyzedText = text;
    state.analyzedName = name;
    state.analyzedRead = read;
    if (Playable()) state.lastGood = analysis;
    GoOnWithEdit();
    DrawBackdrop(text, analysis.problems ?? []);
    ShowDiagnostics(analysis);
    ShowProblemsAtCursor();
    ShowPlayable();
    ShowRollNote();
    DrawRoll();
    DrawSounding(state.playing ? PlayedSeconds() : null);
    if (!state.playing) ShowClock();
}

// While a tune plays, a new reading of another text, speed or engine takes
// over the sound from the same musical place; one with errors leaves the
// version playing as it is.
function GoOnWithEdit() {
    const sound = state.sound;
    if (!(state.playing || state.starting) || !sound || !Playable()) return;
    if (sound.text === state.analyzedText && SameRead(sound.read, state.analyzedRead)) return;
    Play(PlaceIn(PlayedSeconds(), sound.analysis, state.analysis));
}

function SameRead(a, b) {
    return a.speed === b.speed && a.engine === b.engine;
}

// Each voice's notes of analysis `a`: voice -> [{pitch, t0, t1}] in seconds.
function VoiceNotes(a) {
    const voices = new Map();
    const notes = a.notes ?? [];
    for (let i = 0; i < notes.length; i += 4) {
        if (!voices.has(notes[i])) voices.set(notes[i], []);
        const t0 = notes[i + 2] / a.samplesPerSecond;
        voices.get(notes[i]).push({ pitch: notes[i + 1], t0, t1: t0 + notes[i + 3] / a.samplesPerSecond });
    }
    return voices;
}

// Where `seconds` into version `from` is in version `to`. Notes that match
// pin the place: when every voice keeps its count of notes (a new speed,
// tick or engine, a note's pitch or length changed) each note's start and
// end map to its own, and between them the time is shared out evenly; an
// edit that adds or takes notes keeps the notes before it, as long as the
// place is before the first that differs. Elsewhere the place is the same
// fraction of the tune.
function PlaceIn(seconds, from, to) {
    const fraction = from.totalSeconds > 0 ? Math.min(1, seconds / from.totalSeconds) * to.totalSeconds : 0;
    const a = VoiceNotes(from), b = VoiceNotes(to);
    if (a.size !== b.size || [...a.keys()].some((v) => !b.has(v))) return fraction;
    // The notes of a speed are the same pitches moved by a constant.
    const first = (m) => [...m.values()][0]?.[0]?.pitch ?? 0;
    const shift = first(b) - first(a);
    const pairs = [[0, 0]];
    let whole = true, bound = Infinity;
    for (const [v, old] of a) {
        const now = b.get(v);
        let n = 0;
        if (old.length === now.length) n = old.length;
        else while (n < old.length && n < now.length && now[n].pitch - old[n].pitch === shift) ++n;
        if (n < old.length || n < now.length) {
            whole = false;
            bound = Math.min(bound, n < old.length ? old[n].t0 : n > 0 ? old[n - 1].t1 : 0);
        }
        for (let i = 0; i < n; ++i) pairs.push([old[i].t0, now[i].t0], [old[i].t1, now[i].t1]);
    }
    if (whole) pairs.push([from.totalSeconds, to.totalSeconds]);
    else if (seconds >= bound) return fraction;
    pairs.sort((p, q) => p[0] - q[0]);
    for (let i = 1; i < pairs.length; ++i) pairs[i][1] = Math.max(pairs[i][1], pairs[i - 1][1]);
    let i = 1;
    while (i < pairs.length && pairs[i][0] <= seconds) ++i;
    const [t0, u0] = pairs[i - 1];
    if (i === pairs.length) return Math.min(to.totalSeconds, u0 + (seconds - t0));
    const [t1, u1] = pairs[i];
    return t1 > t0 ? u0 + (u1 - u0) * (seconds - t0) / (t1 - t0) : u0;
}

// The version the clock, roll and marks show: the one playing, else the
// last reading of the text.
function Shown() {
    if ((state.playing || state.starting) && state.sound) return state.sound;
    return { text: state.analyzedText, analysis: state.analysis };
}

// Whether the last reading of the text found no errors and the speed field
// holds a speed: only then does the tune play or download.
function Playable() {
    const a = state.analysis;
    return !!a && !a.error && a.errors === 0 && FieldSpeed() !== null;
}

function ShowPlayable() {
    const playable = Playable();
    $("play").disabled = !playable && !state.playing;
    $("wav").disabled = !playable;
    $("midi").disabled = !playable;
    $("stop").disabled = !state.playing && !state.starting && state.position === 0;
}

function AnalyzeSoon() {
    clearTimeout(analyzeTimer);
    analyzeTimer = setTimeout(Analyze, 120);
}

function TuneName() {
    return $("name").value.trim() || "untitled.tune";
}

// ---- Playing -------------------------------------------------------------------

let plays = 0;  // counts Play and Stop: a Play still starting when another comes gives way

// The render runs ahead of the sound by a window at a time, so that a long
// tune waits in memory no more than a window or so.
const playback = { windowSeconds: 60, lowWaterSeconds: 20 };

// Plays from `fromSeconds` (where the clock stands, by default), with the
// text and settings of this moment.
async function Play(fromSeconds = state.position) {
    if (state.playing) Halt();
    const id = ++plays;
    state.starting = id;
    // The sound is the text as last read, at the settings it was read at,
    // so that it and the roll agree; a newer reading takes over when it comes.
    // A mute or speaker changed while the text has errors plays the version
    // playing again.
    const sound = !Playable() && state.sound ? state.sound :
        { text: state.analyzedText, name: state.analyzedName, read: state.analyzedRead, analysis: state.analysis };
    state.sound = sound;
    const total = sound.analysis?.totalSeconds ?? 0;
    state.position = fromSeconds < total ? Math.max(0, fromSeconds) : 0;
    fromSeconds = state.position;
    $("play").textContent = "Pause";
    ShowPlayable();
    const { name, text } = sound;
    const { model, mute } = Settings();
    const settings = { model, mute, ...sound.read, float: true };
    const context = new AudioContext({ sampleRate: SampleRate, latencyHint: "playback" });
    await context.audioWorklet.addModule("worklet.js");
    if (id !== plays) {
        context.close();
        return;
    }
    state.starting = null;
    const node = new AudioWorkletNode(context, "speaker-player", { numberOfOutputs: 1, outputChannelCount: [1] });
    node.connect(context.destination);
    const from = Math.max(0, Math.round(fromSeconds * SampleRate));
    // Starting inside the sound, the worklet fades in over a few milliseconds.
    node.port.postMessage({ type: "start", played: from, fade: from > 0 });
    const playing = {
        id, context, node, name, text, settings,
        from, played: from, at: context.currentTime, moving: false, dropouts: 0, ended: false,
        next: from, feeding: false, rendered: false, windows: 0, renderMs: 0,
    };
    state.playing = playing;
    $("play").disabled = false;
    node.port.onmessage = (e) => {
        const m = e.data;
        playing.moving = m.played > playing.played;
        playing.played = m.played;
        playing.at = context.currentTime;
        playing.dropouts = m.dropouts;
        if (m.type === "ended") {
            playing.ended = true;
            if (state.playing === playing) Stop();
        } else if (!playing.rendered && !playing.feeding && m.buffered < playback.lowWaterSeconds * SampleRate) {
            Feed(playing);
        }
    };
    requestAnimationFrame(() => Tick(playing));
    Feed(playing);
}

// Renders the next window of `playing` into its worklet.
async function Feed(playing) {
    playing.feeding = true;
    const window = { fromSample: playing.next, toSample: playing.next + Math.round(playback.windowSeconds * SampleRate) };
    const result = await player.Render(playing.name, playing.text, { ...playing.settings, ...window }, (samples) => {
        playing.node.port.postMessage({ type: "chunk", samples }, [samples.buffer]);
    });
    playing.feeding = false;
    if (state.playing !== playing) return;
    if (result.error) {
        Status(result.error);
        Stop();
        return;
    }
    playing.next += result.samples;
    playing.windows += 1;
    playing.renderMs += result.milliseconds;
    if (!result.ended) return;
    playing.rendered = true;
    playing.node.port.postMessage({ type: "end" });
    Status(`Rendered to ${Clock(playing.next / SampleRate)} in ${playing.renderMs.toFixed(0)} ms ` +
        `(${playing.windows} ${playing.windows === 1 ? "window" : "windows"}).`);
}

// Pause holds the clock where the sound is, for Play to go on from there;
// Stop, and the tune's end, set it back to the start.
function Pause() {
    const at = PlayedSeconds();
    Halt();
    MoveClock(at);
}

function Stop() {
    Halt();
    MoveClock(0);
}

function MoveClock(seconds) {
    state.position = seconds;
    ShowClock();
    ShowPlayable();
    DrawRoll();
}

// The clock, in figures and on the roll, which is its slider.
function ShowClock() {
    const seconds = state.playing ? PlayedSeconds() : state.position;
    const total = Shown().analysis?.totalSeconds ?? 0;
    $("clock").textContent = `${Clock(seconds)} / ${Clock(total)}`;
    const roll = $("roll");
    roll.setAttribute("aria-valuemax", total.toFixed(1));
    roll.setAttribute("aria-valuenow", Math.min(seconds, total).toFixed(1));
    roll.setAttribute("aria-valuetext", `${Clock(seconds)} of ${Clock(total)}`);
}

// The roll's keys: the arrows move the clock a second (ten with Shift),
// Home to the start; while playing, the sound goes on from there. Enter
// plays from the clock (Ctrl+Enter is the page's play and pause).
function RollKey(e) {
    const total = Shown().analysis?.totalSeconds ?? 0;
    const step = e.shiftKey ? 10 : 1;
    const to = { ArrowLeft: PlayedSeconds() - step, ArrowRight: PlayedSeconds() + step, Home: 0 }[e.key];
    if (e.key === "Enter" && !e.ctrlKey) {
        e.preventDefault();
        if (!state.playing && Playable()) Play();
        return;
    }
    if (to === undefined || !Playable()) return;
    e.preventDefault();
    const seconds = Math.max(0, Math.min(to, total));
    if (state.playing) {
        Play(seconds);
        return;
    }
    const visible = $("roll").clientWidth / PixelsPerSecond;
    if (seconds < rollStart || seconds > rollStart + visible * 0.9) rollStart = Math.max(0, seconds - visible * 0.25);
    MoveClock(seconds);
}

// Ends the sound, or a Play still starting.
function Halt() {
    ++plays;
    state.starting = null;
    const playing = state.playing;
    $("play").textContent = "Play";
    if (!playing) return;
    state.playing = null;
    if (playing.feeding) player.Restart();  // a render still running is dropped
    playing.node.port.postMessage({ type: "stop" });
    playing.node.disconnect();
    playing.context.close();
    lastPlayed = { played: playing.played, dropouts: playing.dropouts, ended: playing.ended, windows: playing.windows,
        dropped: playing.feeding };
    ShowPlayable();
    DrawRoll();
    DrawSounding(null);
}

let lastPlayed = null;

// Seconds played: the worklet's count, moved on by the context's clock
// between its reports; where the clock stands while nothing plays.
function PlayedSeconds() {
    const p = state.playing;
    if (!p) return state.position;
    const since = p.moving ? Math.min(p.context.currentTime - p.at, 0.1) : 0;
    return p.played / SampleRate + since;
}

// A frame of `playing`: its loop ends with it, so that a Play made while
// another plays leaves one loop running.
function Tick(playing) {
    if (state.playing !== playing) return;
    ShowClock();
    DrawRoll();
    DrawSounding(PlayedSeconds());
    requestAnimationFrame(() => Tick(playing));
}

function Clock(seconds) {
    const s = Math.max(0, seconds || 0);
    const m = Math.floor(s / 60);
    return `${m}:${(s - m * 60).toFixed(1).padStart(4, "0")}`;
}

// ---- Rendering to memory: the downloads and the page's checks ---------------

async function RenderInt16(name, text, settings) {
    const chunks = [];
    const result = await renderer.Render(name, text, { ...settings, float: false }, (c) => chunks.push(c));
    if (result.error) throw new Error(result.error);
    const pcm = new Int16Array(result.samples);
    let at = 0;
    for (const c of chunks) {
        pcm.set(c, at);
        at += c.length;
    }
    return { pcm, milliseconds: result.milliseconds, ended: result.ended };
}

// A mono 16-bit PCM WAV file.
function Wav(pcm) {
    const header = new DataView(new ArrayBuffer(44));
    const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
    const bytes = pcm.length * 2;
    text(0, "RIFF");
    header.setUint32(4, 36 + bytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // PCM
    header.setUint16(22, 1, true);  // mono
    header.setUint32(24, SampleRate, true);
    header.setUint32(28, SampleRate * 2, true);
    header.setUint16(32, 2, true);
    header.setUint16(34, 16, true);
    text(36, "data");
    header.setUint32(40, bytes, true);
    // WAV is little-endian, as are the typed arrays on every browser's hosts.
    return new Blob([header.buffer, pcm.buffer], { type: "audio/wav" });
}

// Hands `blob` to the browser as a download named after the tune; returns
// the file's name.
function Download(blob, extension) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = TuneName().replace(/\.tune$/, "") + extension;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    return link.download;
}

async function DownloadWav() {
    $("wav").disabled = true;
    try {
        const { pcm } = await RenderInt16(TuneName(), $("text").value, Settings());
        const name = Download(Wav(pcm), ".wav");
        Status(`Wrote ${name} (${Clock(pcm.length / SampleRate)} of sound at ${SampleRate} Hz).`);
    } catch (e) {
        Status(e.message);
    } finally {
        $("wav").disabled = !Playable();
    }
}

// The MIDI file `speaker export` writes: the page's speed, the tune's own
// engine and tick length. Muted voices stay in, as export has no --mute,
// and the status line says so.
async function DownloadMidi() {
    $("midi").disabled = true;
    try {
        const result = await reader.Midi(TuneName(), $("text").value, ReadSettings());
        if (result.error) throw new Error(result.error);
        const name = Download(new Blob([result.bytes], { type: "audio/midi" }), ".mid");
        const muted = Settings().mute.length > 0;
        Status(`Wrote ${name} (a MIDI file of ${result.bytes.length} bytes${muted ? "; it holds every voice, the muted ones too" : ""}).`);
    } catch (e) {
        Status(e.message);
    } finally {
        $("midi").disabled = !Playable();
    }
}

async function Sha256(bytes) {
    const digest = await crypto.subtle.digest("SHA-256", bytes);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// ---- The work kept: the draft, undo, share links ------------------------------

// The editor's tune and every setting, as keep.js saves and links them.
function Draft() {
    return {
        name: $("name").value, text: $("text").value, model: $("model").value, speed: $("speed").value,
        mute: [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice)),
        engine: $("engine").value,
    };
}

// Puts `draft` in the editor and the controls; a value a control does not
// offer leaves the control at its default.
function ShowDraft(draft) {
    Stop();
    $("text").value = draft.text;
    $("name").value = draft.name;
    $("speed").value = draft.speed;
    for (const id of ["model", "engine"]) {
        $(id).value = draft[id];
        if ($(id).selectedIndex < 0) $(id).value = Defaults[id];
    }
    document.querySelectorAll("[data-voice]").forEach((c) => (c.checked = draft.mute.includes(Number(c.dataset.voice))));
    rollStart = 0;
    state.lastGood = null;  // another tune: the roll shows none of the one before
    CheckSpeed();
}

let saveWarned = false;

function Save() {
    if (SaveDraft(Draft()) || saveWarned) return;
    saveWarned = true;
    Status("This browser keeps nothing for this page (storage is off or full): your work is lost when the page closes.");
}

// An edit by the user: saved at once, and the address no longer holds a
// link to what the editor showed before it. Undo of a load is offered
// until the next edit, after which Ctrl+Z is the fields' own.
function Edited() {
    Save();
    ForgetLink();
    if (offeredUndo) Status("");
}

function ForgetLink() {
    if (location.hash) history.replaceState(null, "", location.pathname + location.search);
}

// Whether `text` is work a user would miss: not empty, not a built-in
// tune as it comes.
function IsWork(text) {
    return text.trim() !== "" && !builtInTunes.some((t) => t.text === text);
}

// Shows `draft` in place of the editor's tune, saved at once; over work
// that differs, the status line says `what` and offers to bring the work
// back (its Undo, or Ctrl+Z while the new tune is unchanged).
function Replace(draft, what) {
    const before = Draft();
    ShowDraft(draft);
    Save();
    Analyze();
    if (IsWork(before.text) && before.text !== draft.text) Status(`${what} Your own tune was replaced.`, before);
    else Status(what);
}

function Undo() {
    const draft = offeredUndo;
    if (!draft) return;
    ShowDraft(draft);
    Edited();
    Analyze();
    Status(`Brought back ${draft.name || Defaults.name}.`);
}

async function ShareLink() {
    return `${location.origin}${location.pathname}${location.search}#${await LinkFragment(Draft())}`;
}

async function Share() {
    const link = await ShareLink();
    history.replaceState(null, "", link);
    const inBar = () => Status("The link to this tune is in the address bar.");
    if (!navigator.clipboard) inBar();  // no clipboard outside a secure context
    else navigator.clipboard.writeText(link).then(() => Status("The link to this tune is in the address bar and on the clipboard."), inBar);
}

// The draft the address's link carries, or null (a damaged link says so in
// the status line).
async function LinkedDraft() {
    try {
        return await FromFragment(location.hash.slice(1));
    } catch (e) {
        Status(e.message);
        return null;
    }
}

// ---- Piano roll ------------------------------------------------------------------

const VoiceColours = ["#1f5fa8", "#c2571a", "#2e7d32"];
// The score's pitches are semitones: 58 is A of octave 4, so 49 is its C.
const IsC = (pitch) => (pitch - 49) % 12 === 0;
const OctaveOf = (pitch) => 4 + Math.floor((pitch - 49) / 12);
const PixelsPerSecond = 80;
let rollStart = 0;  // seconds at the left edge while not playing

// While the text has errors the roll shows the last version without, dimmed,
// and the note beside it says so and where the first error is.
function ShowRollNote() {
    const note = $("rollnote");
    const a = state.analysis;
    const first = a?.problems?.find((p) => p.severity === "error");
    note.hidden = Playable() || !state.lastGood;
    if (note.hidden) return;
    note.textContent = "";
    const what = first ? `${first.line}:${first.column}: ${first.message}` : a?.error ?? "";
    const link = document.createElement("button");
    link.className = "linklike";
    link.textContent = what;
    if (first) link.onclick = () => Select(first.line, first.column);
    note.append("The roll shows the last version without errors. ", link);
}

function DrawRoll() {
    const canvas = $("roll");
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
    if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.fillStyle = "#fbfaf6";
    g.fillRect(0, 0, width, height);
    // While playing, the version playing; dimmed while the text has errors.
    const sounding = (state.playing || state.starting) && state.sound;
    const stale = !Playable() && (!!sounding || !!state.lastGood);
    const a = sounding ? state.sound.analysis : stale ? state.lastGood : state.analysis;
    if (!a || !a.notes || a.notes.length === 0) {
        g.fillStyle = "#6b6a64";
        g.font = "13px system-ui, sans-serif";
        g.fillText(a && a.errors ? "Fix the errors to see the notes." : "No notes.", 12, 24);
        return;
    }
    const notes = a.notes;  // (voice, pitch, start, samples) in engine samples
    let low = 255, high = 0;
    for (let i = 0; i < notes.length; i += 4) {
        low = Math.min(low, notes[i + 1]);
        high = Math.max(high, notes[i + 1]);
    }
    low -= 1; high += 1;
    const rowHeight = Math.max(2, Math.min(10, (height - 24) / (high - low + 1)));
    const top = (height - 16 - rowHeight * (high - low + 1)) / 2 + rowHeight * (high - low);
    const y = (p) => top - (p - low) * rowHeight;
    const now = PlayedSeconds();
    const total = a.totalSeconds;
    const visible = width / PixelsPerSecond;
    let start = rollStart;
    if (state.playing) start = Math.max(0, Math.min(now - visible * 0.25, total - visible * 0.9));
    rollStart = start;
    const x = (s) => (s - start) * PixelsPerSecond;
    // A line under each pitch, a darker one under each C, named at the left.
    g.lineWidth = 1;
    g.font = "10px system-ui, sans-serif";
    for (let p = low; p <= high; ++p) {
        const c = IsC(p);
        g.strokeStyle = c ? "#d6d4ca" : "#f0efe9";
        g.beginPath();
        g.moveTo(0, Math.round(y(p)) + 0.5);
        g.lineTo(width, Math.round(y(p)) + 0.5);
        g.stroke();
        if (c && rowHeight * 12 >= 14) {
            g.fillStyle = "#6b6a64";
            g.fillText(`C${OctaveOf(p)}`, 2, y(p) - 1);
        }
    }
    // Second marks along the bottom.
    g.fillStyle = "#6b6a64";
    g.font = "11px system-ui, sans-serif";
    for (let s = Math.ceil(start); s < start + visible; ++s) {
        if (s % 5 !== 0) continue;
        g.fillRect(x(s), height - 14, 1, 4);
        g.fillText(Clock(s).replace(/\.0$/, ""), x(s) + 3, height - 3);
    }
    const muted = new Set(Settings().mute);
    const perSecond = a.samplesPerSecond;
    for (let i = 0; i < notes.length; i += 4) {
        const v = notes[i] - 1, p = notes[i + 1];
        const t0 = notes[i + 2] / perSecond;
        const t1 = (notes[i + 2] + notes[i + 3]) / perSecond;
        if (t1 < start || t0 > start + visible) continue;
        const sounding = state.playing && now >= t0 && now < t1;
        g.fillStyle = muted.has(v + 1) ? "#cfcdc4" : VoiceColours[v];
        g.globalAlpha = stale ? 0.25 : sounding ? 1 : 0.72;
        g.fillRect(x(t0), y(p) - rowHeight + 1, Math.max(1, x(t1) - x(t0) - 1), rowHeight - 1);
    }
    g.globalAlpha = 1;
    if (state.playing || state.position > 0) {
        g.fillStyle = "#c62828";
        g.fillRect(Math.round(x(now)), 0, 2, height - 16);
    }
    // The voices' key, its colours dimmed with the notes.
    g.font = "12px system-ui, sans-serif";
    VoiceColours.forEach((c, v) => {
        g.fillStyle = muted.has(v + 1) ? "#cfcdc4" : c;
        g.globalAlpha = stale ? 0.25 : 1;
        g.fillRect(width - 206 + v * 68, 8, 10, 10);
        g.globalAlpha = 1;
        g.fillStyle = "#1d1d1b";
        g.fillText(`voice ${v + 1}`, width - 192 + v * 68, 17);
    });
}

// ---- Wiring ----------------------------------------------------------------------

// A built-in tune in the editor, with the settings as they are.
function LoadBuiltIn(name) {
    const tune = builtInTunes.find((t) => t.name === name);
    if (!tune) return;
    Replace({ ...Draft(), text: tune.text, name: `${tune.name}.tune` }, `Loaded ${tune.name}.`);
    ForgetLink();
}

// Opens the link in the address: the tune and settings it carries replace
// the editor's (which Undo brings back).
async function OpenLink() {
    const draft = await LinkedDraft();
    if (draft) Replace(draft, `Opened the shared tune ${draft.name}.`);
}

// The tune of the link opened, else the work of the last visit, else solo.
async function Restore() {
    const linked = location.hash ? await LinkedDraft() : null;
    const saved = LoadDraft();
    if (saved) ShowDraft(saved);
    if (linked) Replace(linked, `Opened the shared tune ${linked.name}.`);
    else if (saved) Analyze();
    else {
        const said = $("status").textContent;  // a damaged link's word stays
        LoadBuiltIn("solo");
        Status(said);
    }
}

function Start() {
    $("help").innerHTML = notationHelp;
    // Its examples scroll sideways: a keyboard reaches them too.
    for (const pre of $("help").querySelectorAll("pre")) pre.tabIndex = 0;
    for (const t of builtInTunes) {
        const option = document.createElement("option");
        option.value = t.name;
        option.textContent = t.name;
        $("tunes").appendChild(option);
    }
    $("tunes").onchange = () => {
        LoadBuiltIn($("tunes").value);
        $("tunes").value = "";
    };
    $("text").addEventListener("input", () => {
        Edited();
        AnalyzeSoon();
    });
    for (const event of ["keyup", "click", "focus"]) $("text").addEventListener(event, ShowProblemsAtCursor);
    $("name").addEventListener("input", () => {
        Edited();
        AnalyzeSoon();
    });
    $("text").addEventListener("scroll", FollowScroll);
    $("speed").addEventListener("input", () => {
        Edited();
        CheckSpeed();
        if (state.playing && FieldSpeed() !== null) Analyze();  // goes on at the new speed at once
    });
    $("speed").addEventListener("change", () => FieldSpeed() !== null && Analyze());
    // A change of what does not time the notes goes on from where the sound is.
    $("model").addEventListener("change", () => {
        Edited();
        if (state.playing) Play(PlayedSeconds());
    });
    // The engine times the notes: the new reading goes on from the same place.
    $("engine").addEventListener("change", () => {
        Edited();
        Analyze();
    });
    document.querySelectorAll("[data-voice]").forEach((c) => c.addEventListener("change", () => {
        Edited();
        DrawRoll();
        if (state.playing) Play(PlayedSeconds());
    }));
    $("undo").onclick = Undo;
    $("play").onclick = () => (state.playing || state.starting ? Pause() : Play());
    $("stop").onclick = Stop;
    // Ctrl+Enter anywhere, or the space bar outside the fields, plays and pauses.
    document.addEventListener("keydown", (e) => {
        const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement ||
            e.target instanceof HTMLSelectElement || e.target instanceof HTMLButtonElement;
        // Ctrl+Z right after a load brings back what it replaced.
        if (e.key.toLowerCase() === "z" && (e.ctrlKey || e.metaKey) && !e.shiftKey && offeredUndo) {
            e.preventDefault();
            Undo();
            return;
        }
        if ((e.key === "Enter" && e.ctrlKey) || (e.key === " " && !inField)) {
            e.preventDefault();
            if (!$("play").disabled) $("play").click();
        }
    });
    // A click on the roll plays from there.
    $("roll").addEventListener("click", (e) => {
        if (!Playable()) return;
        const a = state.analysis;
        const seconds = rollStart + (e.clientX - $("roll").getBoundingClientRect().left) / PixelsPerSecond;
        Play(Math.max(0, Math.min(seconds, a.totalSeconds)));
    });
    $("wav").onclick = DownloadWav;
    $("midi").onclick = DownloadMidi;
    $("share").onclick = Share;
    $("roll").addEventListener("keydown", RollKey);
    $("roll").addEventListener("wheel", (e) => {
        if (state.playing) return;
        e.preventDefault();
        rollStart = Math.max(0, rollStart + (e.deltaX + e.deltaY) / PixelsPerSecond);
        DrawRoll();
    }, { passive: false });
    window.addEventListener("resize", DrawRoll);
    window.addEventListener("hashchange", OpenLink);
    Restore();
}

Start();

// For the browser tests, and for anyone at the console: the page's own
// paths, driven as the controls drive them.
window.speakerPage = {
    Settings,
    ShareLink,
    analyzed: () => ({ text: state.analyzedText, name: state.analyzedName, analysis: state.analysis }),
    playback,
    playing: () => {
        const p = state.playing;
        return p ? {
            id: p.id, seconds: PlayedSeconds(), dropouts: p.dropouts, windows: p.windows, rendered: p.rendered,
            // What the sound is rendered from, and the place it started at.
            text: p.text, settings: p.settings, fromSeconds: p.from / SampleRate, playedSeconds: p.played / SampleRate,
        } : null;
    },
    lastPlayed: () => lastPlayed,
    // Marks the notes sounding at `seconds` as playing does (null: none).
    ShowSounding: (seconds) => DrawSounding(seconds),
    // The SHA-256 of the 16-bit render of the editor's tune at the page's
    // settings (and `extra` ones: endSeconds, fromSample, toSample), with
    // the render's time in the worker.
    async RenderHash(extra = {}) {
        const { pcm, milliseconds, ended } = await RenderInt16(TuneName(), $("text").value, { ...Settings(), ...extra });
        return { sha256: await Sha256(pcm), samples: pcm.length, milliseconds, ended };
    },
};

// Playing: Play, Pause and Stop, the render fed a window at a time to the
// AudioWorklet (worklet.js), the clock, and an edit while playing taken
// over from the same musical place.
import { player } from "./core.js";
import { DrawSounding } from "./editor.js";
import { DrawRoll } from "./roll.js";
import { $, Clock, Playable, SampleRate, Settings, ShowPlayable, Shown, Status, state } from "./state.js";

// While a tune plays, a new reading of another text, speed or engine takes
// over the sound from the same musical place; one with errors leaves the
// version playing as it is.
export function GoOnWithEdit() {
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
export function PlaceIn(seconds, from, to) {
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

let plays = 0;  // counts Play and Stop: a Play still starting when another comes gives way

// The render runs ahead of the sound by a window at a time, so that a long
// tune waits in memory no more than a window or so.
export const playback = { windowSeconds: 60, lowWaterSeconds: 20 };

// Plays from `fromSeconds` (where the clock stands, by default), with the
// text and settings of this moment.
export async function Play(fromSeconds = state.position) {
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
export function Pause() {
    const at = PlayedSeconds();
    Halt();
    MoveClock(at);
}

export function Stop() {
    Halt();
    MoveClock(0);
}

export function MoveClock(seconds) {
    state.position = seconds;
    ShowClock();
    ShowPlayable();
    DrawRoll();
}

// The clock, in figures and on the roll, which is its slider.
export function ShowClock() {
    const seconds = state.playing ? PlayedSeconds() : state.position;
    const total = Shown().analysis?.totalSeconds ?? 0;
    $("clock").textContent = `${Clock(seconds)} / ${Clock(total)}`;
    const roll = $("roll");
    roll.setAttribute("aria-valuemax", total.toFixed(1));
    roll.setAttribute("aria-valuenow", Math.min(seconds, total).toFixed(1));
    roll.setAttribute("aria-valuetext", `${Clock(seconds)} of ${Clock(total)}`);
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

export let lastPlayed = null;

// Seconds played: the worklet's count, moved on by the context's clock
// between its reports; where the clock stands while nothing plays.
export function PlayedSeconds() {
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

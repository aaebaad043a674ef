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

// ---- The loop ------------------------------------------------------------------

// The shortest section a loop takes: a drag on the roll shorter than it is a click.
export const MinLoopSeconds = 0.1;

// The section chosen for the loop, in seconds of the version it was chosen
// in or last moved to ({start, end, analysis}); null: the whole tune.
let section = null;

// The loop's section in version `a`, moved there as the clock is on an
// edit (PlaceIn), so that an edit, a speed or an engine keeps the same notes
// looped. A version with errors leaves it where it is; a section that an
// edit shrinks to nothing is dropped.
export function SectionIn(a) {
    if (!section || !a?.notes || a.errors || section.analysis === a) return section;
    const start = PlaceIn(section.start, section.analysis, a);
    const end = Math.min(PlaceIn(section.end, section.analysis, a), a.totalSeconds);
    section = end - start >= MinLoopSeconds ? { start, end, analysis: a } : null;
    return section;
}

export function Looping() {
    return $("loop").checked;
}

// What the sound of version `a` loops over, in seconds: the section, else
// the whole tune; null while Loop is off.
function LoopOf(a) {
    if (!Looping()) return null;
    const s = SectionIn(a);
    return s ? { start: s.start, end: s.end } : { start: 0, end: a?.totalSeconds ?? 0, whole: true };
}

// Chooses the section from `from` to `to` (either way round) of the version
// shown for the loop; false when it is too short to loop. While the loop
// plays, the sound goes on from where it is with the new section; else the
// clock moves to its start when `moveClock`.
export function ChooseLoop(from, to, moveClock) {
    const a = Shown().analysis;
    const start = Math.max(0, Math.min(from, to));
    const end = Math.min(a?.totalSeconds ?? 0, Math.max(from, to));
    if (!a?.notes || end - start < MinLoopSeconds) return false;
    section = { start, end, analysis: a };
    if ((state.playing || state.starting) && Looping()) Play(PlayedSeconds());
    else if (moveClock && !state.playing) MoveClock(start);
    else ShowLoop();
    return true;
}

// The loop's start or end (`which`) at the clock; the other end stays
// where it can, else goes to the tune's start or end.
export function LoopFromClock(which) {
    const a = Shown().analysis;
    const total = a?.totalSeconds ?? 0;
    const now = Math.min(PlayedSeconds(), total);
    const s = SectionIn(a) ?? { start: 0, end: total };
    const chosen = which === "start"
        ? ChooseLoop(now, s.end - now >= MinLoopSeconds ? s.end : total, false)
        : ChooseLoop(now - s.start >= MinLoopSeconds ? s.start : 0, now, false);
    if (!chosen) Status(`A loop is at least ${MinLoopSeconds} s long: move the clock ${which === "start" ? "back" : "on"} first.`);
}

// Another tune: no section of the last one.
export function ForgetLoop() {
    section = null;
    ShowLoop();
}

// A loop turned on or off: the sound goes on from where it is.
function LoopToggled() {
    if (state.playing || state.starting) Play(PlayedSeconds());
    else ShowLoop();
}

function ShowLoop() {
    ShowClock();
    DrawRoll();
}

// ---- The volume ------------------------------------------------------------------

// The sound's gain: the slider's square (a tenth of the way is -40 dB), or
// none while muted. It is applied past the worklet, so the render, and
// every download, is as the command line makes it.
function VolumeGain() {
    if ($("mute-sound").getAttribute("aria-pressed") === "true") return 0;
    return (Number($("volume").value) / 100) ** 2;
}

// The volume slider and its mute as a draft keeps them.
export function ShowVolume(volume, silenced) {
    $("volume").value = volume;
    $("mute-sound").setAttribute("aria-pressed", String(!!silenced));
    VolumeChanged();
}

function VolumeChanged() {
    $("volume").setAttribute("aria-valuetext", `${$("volume").value}%`);
    const p = state.playing;
    // A short glide: a step in the level would click.
    if (p) p.gain.gain.setTargetAtTime(VolumeGain(), p.context.currentTime, 0.01);
}

// ---- Playing ---------------------------------------------------------------------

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
    const loop = LoopOf(sound.analysis);
    const context = new AudioContext({ sampleRate: SampleRate, latencyHint: "playback" });
    await context.audioWorklet.addModule("worklet.js");
    if (id !== plays) {
        context.close();
        return;
    }
    state.starting = null;
    const node = new AudioWorkletNode(context, "speaker-player", { numberOfOutputs: 1, outputChannelCount: [1] });
    const gain = new GainNode(context, { gain: VolumeGain() });
    node.connect(gain).connect(context.destination);
    const from = Math.max(0, Math.round(fromSeconds * SampleRate));
    // Starting inside the sound, the worklet fades in over a few milliseconds.
    node.port.postMessage({ type: "start", played: from, fade: from > 0 });
    const playing = {
        id, context, node, gain, name, text, settings, loop,
        from, played: from, frames: 0, at: context.currentTime, moving: false, dropouts: 0, ended: false,
        next: from, feeding: false, rendered: false, windows: 0, renderMs: 0, wrapped: false, kept: null,
    };
    state.playing = playing;
    $("play").disabled = false;
    node.port.onmessage = (e) => {
        const m = e.data;
        playing.moving = m.frames > playing.frames;
        playing.frames = m.frames;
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

// Renders the next window of `playing` into its worklet. A loop's pass ends
// at the section's end with the fade of an end time, as the command line's
// loop does, and the sound wraps to its start, rising there; a sound that
// goes on from past the section's end (or loops the whole tune) wraps at
// the tune's end. A pass no longer than a window is kept and queued again
// unrendered.
async function Feed(playing) {
    const loop = playing.loop;
    const at = playing.next;
    const rise = playing.wrapped;
    playing.wrapped = false;
    const start = loop ? Math.round(loop.start * SampleRate) : 0;
    if (playing.kept && at === start) {
        let next = at;
        playing.kept.forEach((kept, i) => {
            const samples = kept.slice();
            playing.node.port.postMessage({ type: "chunk", samples, at: next, fade: i === 0 }, [samples.buffer]);
            next += kept.length;
        });
        Wrap(playing);
        return;
    }
    playing.feeding = true;
    const window = { fromSample: at, toSample: at + Math.round(playback.windowSeconds * SampleRate) };
    const toSection = loop && !loop.whole && at < loop.end * SampleRate;
    if (toSection) window.endSeconds = loop.end;
    const keep = toSection && at === start && loop.end - loop.start <= playback.windowSeconds ? [] : null;
    let next = at;
    const result = await player.Render(playing.name, playing.text, { ...playing.settings, ...window }, (samples) => {
        keep?.push(samples.slice());
        const length = samples.length;  // the buffer goes with the message
        playing.node.port.postMessage({ type: "chunk", samples, at: next, fade: rise && next === at }, [samples.buffer]);
        next += length;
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
    // A pass with no sound would wrap for ever: it ends the play.
    if (loop && !(rise && result.samples === 0)) {
        if (keep) playing.kept = keep;
        Wrap(playing);
        return;
    }
    playing.rendered = true;
    playing.node.port.postMessage({ type: "end" });
    Status(`Rendered to ${Clock(playing.next / SampleRate)} in ${playing.renderMs.toFixed(0)} ms ` +
        `(${playing.windows} ${playing.windows === 1 ? "window" : "windows"}).`);
}

// The next pass of the loop starts at its start, rising from silence.
function Wrap(playing) {
    playing.next = Math.round(playing.loop.start * SampleRate);
    playing.wrapped = true;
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

// Moves the sound to `seconds` of the version shown: while playing it goes
// on from there (past the tune's end, from the loop's start, or it ends as
// at the end); else the clock stands there for Play.
export function Seek(seconds) {
    const total = Shown().analysis?.totalSeconds ?? 0;
    const to = Math.max(0, Math.min(seconds, total));
    if (!state.playing && !state.starting) {
        MoveClock(to);
        return;
    }
    if (to < total) Play(to);
    else if (state.playing?.loop) Play(state.playing.loop.start);
    else Stop();
}

let loopShown = "";

// The clock, in figures and on the roll, which is its slider, and the loop.
export function ShowClock() {
    const seconds = state.playing ? PlayedSeconds() : state.position;
    const shown = Shown().analysis;
    const total = shown?.totalSeconds ?? 0;
    $("clock").textContent = `${Clock(seconds)} / ${Clock(total)}`;
    const s = SectionIn(shown);
    const loop = s ? `${Clock(s.start)} to ${Clock(s.end)}` : "whole tune";
    if (loop !== loopShown) $("loop-range").textContent = loopShown = loop;
    const said = s ? `, loop ${loop}${Looping() ? "" : " (off)"}` : Looping() ? ", looping the whole tune" : "";
    const roll = $("roll");
    roll.setAttribute("aria-valuemax", total.toFixed(1));
    roll.setAttribute("aria-valuenow", Math.min(seconds, total).toFixed(1));
    roll.setAttribute("aria-valuetext", `${Clock(seconds)} of ${Clock(total)}${said}`);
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

// Seconds played: the worklet's place in the stream, moved on by the
// context's clock between its reports (and wrapped with a loop's pass);
// where the clock stands while nothing plays.
export function PlayedSeconds() {
    const p = state.playing;
    if (!p) return state.position;
    const since = p.moving ? Math.min(p.context.currentTime - p.at, 0.1) : 0;
    const seconds = p.played / SampleRate + since;
    const loop = p.loop;
    if (loop && p.played < loop.end * SampleRate && seconds >= loop.end) return loop.start + (seconds - loop.end);
    return seconds;
}

let frames = 0;  // frames drawn by the play loops, for the page's checks

export function FramesDrawn() {
    return frames;
}

// A frame of `playing`: its loop ends with it, so that a Play made while
// another plays leaves one loop running.
function Tick(playing) {
    if (state.playing !== playing) return;
    ++frames;
    ShowClock();
    DrawRoll();
    DrawSounding(PlayedSeconds());
    requestAnimationFrame(() => Tick(playing));
}

// The loop's and the volume's controls.
export function StartPlayback() {
    $("loop").addEventListener("change", LoopToggled);
    $("loop-start").onclick = () => LoopFromClock("start");
    $("loop-end").onclick = () => LoopFromClock("end");
    $("volume").addEventListener("input", VolumeChanged);
    $("mute-sound").addEventListener("click", () => {
        const pressed = $("mute-sound").getAttribute("aria-pressed") === "true";
        $("mute-sound").setAttribute("aria-pressed", String(!pressed));
        VolumeChanged();
    });
}

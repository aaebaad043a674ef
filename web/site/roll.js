// The piano roll: the notes of the version shown on a canvas, by voice,
// with the playhead; it is the clock's slider too (its keys, a click, the
// wheel).
import { Select } from "./editor.js";
import { MoveClock, Play, PlayedSeconds } from "./playback.js";
import { $, Clock, Playable, Settings, Shown, state } from "./state.js";

export const VoiceColours = ["#1f5fa8", "#c2571a", "#2e7d32"];
// The score's pitches are semitones: 58 is A of octave 4, so 49 is its C.
const IsC = (pitch) => (pitch - 49) % 12 === 0;
const OctaveOf = (pitch) => 4 + Math.floor((pitch - 49) / 12);
export const PixelsPerSecond = 80;
let rollStart = 0;  // seconds at the left edge while not playing

// While the text has errors the roll shows the last version without, dimmed,
// and the note beside it says so and where the first error is.
export function ShowRollNote() {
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

// The roll on its canvas, at the screen's pixel ratio.
export function DrawRoll() {
    const canvas = $("roll");
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (canvas.width !== Math.round(width * ratio)) canvas.width = Math.round(width * ratio);
    if (canvas.height !== Math.round(height * ratio)) canvas.height = Math.round(height * ratio);
    const g = canvas.getContext("2d");
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    PaintRoll(CanvasPainter(g), width, height);
}

// Paints on a 2D canvas context: what PaintRoll draws, shape by shape.
function CanvasPainter(g) {
    return {
        Rect(x, y, w, h, fill, alpha = 1) {
            g.fillStyle = fill;
            g.globalAlpha = alpha;
            g.fillRect(x, y, w, h);
            g.globalAlpha = 1;
        },
        Line(x0, y0, x1, y1, stroke) {
            g.strokeStyle = stroke;
            g.lineWidth = 1;
            g.beginPath();
            g.moveTo(x0, y0);
            g.lineTo(x1, y1);
            g.stroke();
        },
        Text(text, x, y, fill, size) {
            g.fillStyle = fill;
            g.font = `${size}px system-ui, sans-serif`;
            g.fillText(text, x, y);
        },
    };
}

// The roll as it stands, `width` by `height`, through `painter` (Rect,
// Line, Text: the canvas's, or the SVG download's). A note's Rect is given
// its voice and pitch as a last argument, {voice, pitch}.
export function PaintRoll(painter, width, height) {
    painter.Rect(0, 0, width, height, "#fbfaf6");
    // While playing, the version playing; dimmed while the text has errors.
    const sounding = (state.playing || state.starting) && state.sound;
    const stale = !Playable() && (!!sounding || !!state.lastGood);
    const a = sounding ? state.sound.analysis : stale ? state.lastGood : state.analysis;
    if (!a || !a.notes || a.notes.length === 0) {
        painter.Text(a && a.errors ? "Fix the errors to see the notes." : "No notes.", 12, 24, "#6b6a64", 13);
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
    for (let p = low; p <= high; ++p) {
        const c = IsC(p);
        painter.Line(0, Math.round(y(p)) + 0.5, width, Math.round(y(p)) + 0.5, c ? "#d6d4ca" : "#f0efe9");
        if (c && rowHeight * 12 >= 14) painter.Text(`C${OctaveOf(p)}`, 2, y(p) - 1, "#6b6a64", 10);
    }
    // Second marks along the bottom.
    for (let s = Math.ceil(start); s < start + visible; ++s) {
        if (s % 5 !== 0) continue;
        painter.Rect(x(s), height - 14, 1, 4, "#6b6a64");
        painter.Text(Clock(s).replace(/\.0$/, ""), x(s) + 3, height - 3, "#6b6a64", 11);
    }
    const muted = new Set(Settings().mute);
    const perSecond = a.samplesPerSecond;
    for (let i = 0; i < notes.length; i += 4) {
        const v = notes[i] - 1, p = notes[i + 1];
        const t0 = notes[i + 2] / perSecond;
        const t1 = (notes[i + 2] + notes[i + 3]) / perSecond;
        if (t1 < start || t0 > start + visible) continue;
        const sounding = state.playing && now >= t0 && now < t1;
        painter.Rect(x(t0), y(p) - rowHeight + 1, Math.max(1, x(t1) - x(t0) - 1), rowHeight - 1,
            muted.has(v + 1) ? "#cfcdc4" : VoiceColours[v], stale ? 0.25 : sounding ? 1 : 0.72, { voice: v + 1, pitch: p });
    }
    if (state.playing || state.position > 0) painter.Rect(Math.round(x(now)), 0, 2, height - 16, "#c62828");
    // The voices' key, its colours dimmed with the notes.
    VoiceColours.forEach((c, v) => {
        painter.Rect(width - 206 + v * 68, 8, 10, 10, muted.has(v + 1) ? "#cfcdc4" : c, stale ? 0.25 : 1);
        painter.Text(`voice ${v + 1}`, width - 192 + v * 68, 17, "#1d1d1b", 12);
    });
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

// Another tune: the roll starts at its start.
export function ResetRoll() {
    rollStart = 0;
}

// A click on the roll plays from there.
function RollClick(e) {
    if (!Playable()) return;
    const a = state.analysis;
    const seconds = rollStart + (e.clientX - $("roll").getBoundingClientRect().left) / PixelsPerSecond;
    Play(Math.max(0, Math.min(seconds, a.totalSeconds)));
}

// The wheel scrolls the roll while nothing plays.
function RollWheel(e) {
    if (state.playing) return;
    e.preventDefault();
    rollStart = Math.max(0, rollStart + (e.deltaX + e.deltaY) / PixelsPerSecond);
    DrawRoll();
}

export function StartRoll() {
    $("roll").addEventListener("click", RollClick);
    $("roll").addEventListener("keydown", RollKey);
    $("roll").addEventListener("wheel", RollWheel, { passive: false });
    window.addEventListener("resize", DrawRoll);
}

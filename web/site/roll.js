// The piano roll: the notes of the version shown on a canvas, by voice,
// with the playhead, a time ruler along its foot, the loop's section and a
// frame round the note written where the editor's cursor is; it is the
// clock's slider too (its keys, a click, the wheel), a drag chooses the
// loop, and a click on a note puts the editor's cursor on its letter.
import { CursorPlaceIn, Select, SelectIn } from "./editor.js";
import { ChooseLoop, ForgetLoop, LoopFromClock, Looping, Play, PlayedSeconds, SectionIn, Seek } from "./playback.js";
import { $, Clock, Playable, Settings, Shown, state } from "./state.js";

export const VoiceColours = ["#1f5fa8", "#c2571a", "#2e7d32"];
// The score's pitches are semitones: 58 is A of octave 4, so 49 is its C.
const IsC = (pitch) => (pitch - 49) % 12 === 0;
const OctaveOf = (pitch) => 4 + Math.floor((pitch - 49) / 12);
export const PixelsPerSecond = 80;
const RulerHeight = 16;  // the time ruler, along the roll's foot
let rollStart = 0;  // seconds at the left edge while not playing
let dragged = null;  // the section a drag is choosing: {from, to} in seconds
let drawn = null;   // how the canvas was last painted: {a, x, y, rowHeight}, for the notes' places
let cursorNotes = [];  // the notes written where the editor's cursor is: their indices in the notes

// The version the roll shows: while playing, the one playing; while the
// text has errors, the last without, dimmed. `text` is its text.
function RollVersion() {
    const sounding = (state.playing || state.starting) && state.sound;
    const stale = !Playable() && (!!sounding || !!state.lastGood);
    if (sounding) return { a: state.sound.analysis, text: state.sound.text, stale };
    if (stale) return { a: state.lastGood, text: state.lastGoodText, stale };
    return { a: state.analysis, text: state.analyzedText, stale };
}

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
    link.title = what;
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
    drawn = PaintRoll(CanvasPainter(g), width, height);
    g.strokeStyle = "#1d1d1b";
    g.lineWidth = 2;
    for (const i of cursorNotes) {
        const box = NoteBox(i);
        if (box) g.strokeRect(box.left - 1, box.top - 1, box.width + 2, box.height + 2);
    }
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
// its voice and pitch as a last argument, {voice, pitch}. Returns where
// the notes went, {a, x, y, rowHeight} (null for none).
export function PaintRoll(painter, width, height) {
    painter.Rect(0, 0, width, height, "#fbfaf6");
    const { a, stale } = RollVersion();
    if (!a || !a.notes || a.notes.length === 0) {
        painter.Text(a && a.errors ? "Fix the errors to see the notes." : "No notes.", 12, 24, "#6b6a64", 13);
        return null;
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
    // Stopped, the roll keeps where it was put, but not past the tune's end
    // (a shorter text, or a cursor's note of the text before).
    let start = Math.max(0, Math.min(rollStart, total - visible * 0.5));
    if (state.playing) start = Math.max(0, Math.min(now - visible * 0.25, total - visible * 0.9));
    rollStart = start;
    const x = (s) => (s - start) * PixelsPerSecond;
    // The ruler, and the loop's section over the roll and on the ruler:
    // fainter while Loop is off.
    painter.Rect(0, height - RulerHeight, width, RulerHeight, "#f0efe9");
    const section = dragged ? { start: Math.min(dragged.from, dragged.to), end: Math.max(dragged.from, dragged.to) } : SectionIn(a);
    if (section) {
        const on = Looping() || dragged;
        const [left, across] = [x(section.start), x(section.end) - x(section.start)];
        painter.Rect(left, 0, across, height - RulerHeight, VoiceColours[0], on ? 0.1 : 0.05);
        painter.Rect(left, height - RulerHeight, across, RulerHeight, VoiceColours[0], on ? 0.5 : 0.3);
    }
    // A line under each pitch, a darker one under each C, named at the left.
    for (let p = low; p <= high; ++p) {
        const c = IsC(p);
        painter.Line(0, Math.round(y(p)) + 0.5, width, Math.round(y(p)) + 0.5, c ? "#d6d4ca" : "#f0efe9");
        if (c && rowHeight * 12 >= 14) painter.Text(`C${OctaveOf(p)}`, 2, y(p) - 1, "#6b6a64", 10);
    }
    // A mark each second on the ruler, named each five.
    for (let s = Math.ceil(start); s < start + visible; ++s) {
        const named = s % 5 === 0;
        painter.Rect(x(s), height - RulerHeight, 1, named ? 6 : 3, "#6b6a64");
        if (named) painter.Text(Clock(s).replace(/\.0$/, ""), x(s) + 3, height - 3, "#6b6a64", 11);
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
    if (state.playing || state.position > 0) painter.Rect(Math.round(x(now)), 0, 2, height - RulerHeight, "#c62828");
    // The voices' key, its colours dimmed with the notes.
    VoiceColours.forEach((c, v) => {
        painter.Rect(width - 206 + v * 68, 8, 10, 10, muted.has(v + 1) ? "#cfcdc4" : c, stale ? 0.25 : 1);
        painter.Text(`voice ${v + 1}`, width - 192 + v * 68, 17, "#1d1d1b", 12);
    });
    return { a, x, y, rowHeight };
}

// The roll's keys, a slider's: the arrows move the clock a second (ten
// with Shift, as Page Up and Page Down do), Home and End to either end;
// while playing, the sound goes on from there. [ and ] put the loop's
// ends at the clock; Enter plays from the clock (Ctrl+Enter is the page's
// play and pause).
function RollKey(e) {
    if (e.key === "Enter" && !e.ctrlKey) {
        e.preventDefault();
        if (!state.playing && Playable()) Play();
        return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey || !(Playable() || state.playing)) return;
    if (e.key === "[" || e.key === "]") {
        e.preventDefault();
        LoopFromClock(e.key === "[" ? "start" : "end");
        return;
    }
    const total = Shown().analysis?.totalSeconds ?? 0;
    const now = PlayedSeconds();
    const step = e.shiftKey ? 10 : 1;
    const to = {
        ArrowLeft: now - step, ArrowRight: now + step, PageDown: now - 10, PageUp: now + 10, Home: 0, End: total,
    }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    const seconds = Math.max(0, Math.min(to, total));
    if (!state.playing) {
        const visible = $("roll").clientWidth / PixelsPerSecond;
        if (seconds < rollStart || seconds > rollStart + visible * 0.9) rollStart = Math.max(0, seconds - visible * 0.25);
    }
    Seek(seconds);
}

// Where note `i` of the roll's version is drawn, in the canvas's pixels.
function NoteBox(i) {
    if (!drawn || 4 * i >= drawn.a.notes.length) return null;
    const { a, x, y, rowHeight } = drawn;
    const t0 = a.notes[4 * i + 2] / a.samplesPerSecond, t1 = (a.notes[4 * i + 2] + a.notes[4 * i + 3]) / a.samplesPerSecond;
    return { left: x(t0), top: y(a.notes[4 * i + 1]) - rowHeight + 1, width: Math.max(1, x(t1) - x(t0) - 1), height: rowHeight - 1 };
}

// The note under the canvas's point (`left`, `top`), or -1.
function NoteUnder(left, top) {
    const notes = drawn?.a.notes ?? [];
    for (let i = 0; 4 * i < notes.length; ++i) {
        const box = NoteBox(i);
        if (left >= box.left && left < box.left + box.width + 1 && top >= box.top && top < box.top + box.height + 1) return i;
    }
    return -1;
}

// The notes written where the editor's cursor is: the last note of its row
// that starts at or before it (a repeated row's note sounds once a time).
// The roll's version may be one the text has been edited past (one playing,
// or the last without errors): the cursor is where the edits since put it
// in that version, and nowhere in what they added.
function NotesAtCursor() {
    const { a, text } = RollVersion();
    const sources = a?.sources;
    const place = sources ? CursorPlaceIn(text) : null;
    if (!place) return [];
    const { line, column } = place;
    let best = 0;
    for (let k = 0; k < sources.length; k += 2)
        if (sources[k] === line && sources[k + 1] <= column && sources[k + 1] > best) best = sources[k + 1];
    const found = [];
    for (let k = 0; k < sources.length; k += 2) if (sources[k] === line && sources[k + 1] === best) found.push(k / 2);
    return found;
}

// Frames the notes written where the editor's cursor is, and while nothing
// plays brings the first into view.
export function ShowCursorNote() {
    cursorNotes = NotesAtCursor();
    const { a } = RollVersion();
    if (cursorNotes.length > 0 && !state.playing) {
        const t0 = a.notes[4 * cursorNotes[0] + 2] / a.samplesPerSecond;
        const visible = $("roll").clientWidth / PixelsPerSecond;
        if (t0 < rollStart || t0 > rollStart + visible * 0.9) rollStart = Math.max(0, t0 - visible * 0.25);
    }
    DrawRoll();
}

// For the page's checks: the notes framed, and where note `i` is on the page.
export function RollMarks() {
    return [...cursorNotes];
}

export function NoteOnPage(i) {
    const box = NoteBox(i);
    if (!box) return null;
    const r = $("roll").getBoundingClientRect();
    return { x: r.left + box.left + box.width / 2, y: r.top + box.top + box.height / 2 };
}

// Another tune: the roll starts at its start, with no loop chosen.
export function ResetRoll() {
    rollStart = 0;
    ForgetLoop();
}

// Where the roll and its ruler stand: the seconds at the left edge.
export function RollView() {
    return { start: rollStart, pixelsPerSecond: PixelsPerSecond };
}

// The time under the pointer, to the tenth of a second the clock shows.
function TimeAt(e) {
    const seconds = rollStart + (e.clientX - $("roll").getBoundingClientRect().left) / PixelsPerSecond;
    return Math.max(0, Math.round(seconds * 10) / 10);
}

// A click on a note puts the editor's cursor on its letter, where the
// edits since the roll's version have moved it.
function SelectNoteAt(e) {
    const r = $("roll").getBoundingClientRect();
    const i = NoteUnder(e.clientX - r.left, e.clientY - r.top);
    const sources = drawn?.a.sources;
    if (i >= 0 && sources && sources[2 * i] > 0) SelectIn(RollVersion().text, sources[2 * i], sources[2 * i + 1], false);
}

// A click on the roll or its ruler moves the clock there (while playing,
// the sound goes on from there), and on a note puts the cursor on its
// letter; a drag across it chooses the loop's section, shown as it is
// drawn.
function RollPointerDown(e) {
    if (e.button === 0) SelectNoteAt(e);
    if (e.button !== 0 || !(Playable() || state.playing)) return;
    const roll = $("roll");
    const x0 = e.clientX;
    const from = TimeAt(e);
    let dragging = false;
    roll.setPointerCapture(e.pointerId);
    const Move = (m) => {
        dragging ||= Math.abs(m.clientX - x0) > 4;
        if (!dragging) return;
        dragged = { from, to: TimeAt(m) };
        DrawRoll();
    };
    const Up = (u) => {
        roll.removeEventListener("pointermove", Move);
        roll.removeEventListener("pointerup", Up);
        roll.removeEventListener("pointercancel", Up);
        const to = TimeAt(u);
        dragged = null;
        if (u.type === "pointercancel") DrawRoll();
        else if (!dragging) Seek(from);
        else if (!ChooseLoop(from, to, true)) DrawRoll();
    };
    roll.addEventListener("pointermove", Move);
    roll.addEventListener("pointerup", Up);
    roll.addEventListener("pointercancel", Up);
}

// The wheel scrolls the roll while nothing plays.
function RollWheel(e) {
    if (state.playing) return;
    e.preventDefault();
    rollStart = Math.max(0, rollStart + (e.deltaX + e.deltaY) / PixelsPerSecond);
    DrawRoll();
}

export function StartRoll() {
    $("roll").addEventListener("pointerdown", RollPointerDown);
    $("roll").addEventListener("keydown", RollKey);
    $("roll").addEventListener("wheel", RollWheel, { passive: false });
    window.addEventListener("resize", DrawRoll);
}

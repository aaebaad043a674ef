// The editor: the tune's text, its problems marked in place and listed as
// `speaker check` prints them, the notes sounding marked on their letters,
// and the cursor. The text is a textarea over layers that mirror it: the
// problems' marks, then the sounding notes.
import { $, Clock, Shown, state } from "./state.js";

// The editor's text.
export function EditorText() {
    return $("text").value;
}

export function SetEditorText(text) {
    $("text").value = text;
}

// Calls `onEdit` on each edit of the text; the problems under the cursor
// and the layers follow it by themselves.
export function StartEditor(onEdit) {
    $("text").addEventListener("input", onEdit);
    for (const event of ["keyup", "click", "focus"]) $("text").addEventListener(event, ShowProblemsAtCursor);
    $("text").addEventListener("scroll", FollowScroll);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Characters of `row` before its 1-based byte column.
export function CharsBefore(row, column) {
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
export function DrawBackdrop(text, problems) {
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
export function DrawSounding(seconds) {
    const layer = $("sounding");
    const text = EditorText();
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
export function FollowScroll() {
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

export function ShowDiagnostics(analysis) {
    const box = $("diagnostics");
    box.textContent = "";
    // The report exactly as `speaker check` prints it, one block per
    // problem; a click on a block (or Enter on it) puts the cursor on its
    // column. A run of alike problems shows its first, the rest folded
    // under a count.
    const Block = (p) => {
        const span = document.createElement("span");
        span.className = `problem ${p.severity}`;
        span.textContent = p.text;
        span.tabIndex = 0;
        span.setAttribute("role", "button");
        span.onclick = () => Select(p.line, p.column);
        span.onkeydown = (e) => {
            if (e.key !== "Enter" && e.key !== " ") return;
            e.preventDefault();
            e.stopPropagation();  // the space here is this button's, not the page's Play
            Select(p.line, p.column);
        };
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
export function ShowProblemsAtCursor() {
    const area = $("text");
    const line = area.value.slice(0, area.selectionStart).split("\n").length;
    const here = (state.analysis?.problems ?? []).filter((p) => p.line === line);
    const box = $("here");
    const shown = here.slice(0, 3).map((p) => `${p.line}:${p.column}: ${p.severity}: ${p.message}`);
    if (here.length > 3) shown.push(`… and ${here.length - 3} more on this row`);
    box.textContent = shown.join("\n");
    box.className = here.some((p) => p.severity === "error") ? "here error" : "here warning";
}

export function Select(line, column) {
    const area = $("text");
    const rows = area.value.split("\n");
    let at = 0;
    for (let i = 0; i < line - 1 && i < rows.length; ++i) at += rows[i].length + 1;
    at += CharsBefore(rows[line - 1] ?? "", column);
    area.focus();
    area.setSelectionRange(at, Math.min(at + 1, area.value.length));
}

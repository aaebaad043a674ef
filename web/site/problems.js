// The problems the reader found, as `speaker check` prints them: the list
// under the editor, where a run of alike problems (one stray octave mark
// makes every later note of its voice too high) shows its first and a
// count; the summary line; and the words for the cursor's row.
import { CursorPlace, Select } from "./editor.js";
import { $, Clock, state } from "./state.js";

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

// What the folded rest of a run says: how many, and where.
function MoreLikeIt(run) {
    const lines = [...new Set(run.slice(1).map((p) => p.line))];
    const where = lines.length === 1 ? `line ${lines[0]}` : `lines ${lines[0]} to ${lines.at(-1)}`;
    return `and ${run.length - 1} more like it (${where}), most likely following from the first`;
}

// The problems as the editor marks them, folded as the list folds them: a
// run's first says what follows from it, and the rest are hints that point
// back to it, so that one mistake reads as one problem in the text too.
export function MarkedProblems(problems) {
    const marked = [];
    for (const run of Runs(problems)) {
        if (run.length <= RunShownWhole) {
            for (const p of run) marked.push({ ...p, text: `${p.severity}: ${p.message}` });
            continue;
        }
        const [first, ...rest] = run;
        marked.push({ ...first, text: `${first.severity}: ${first.message}\n(${MoreLikeIt(run)})` });
        for (const p of rest)
            marked.push({ ...p, severity: "hint", text: `${p.severity}: ${p.message}\n(most likely following from ${first.line}:${first.column})` });
    }
    return marked;
}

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
        summary.textContent = MoreLikeIt(run);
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
    const line = CursorPlace().line;
    const here = (state.analysis?.problems ?? []).filter((p) => p.line === line);
    const box = $("here");
    const shown = here.slice(0, 3).map((p) => `${p.line}:${p.column}: ${p.severity}: ${p.message}`);
    if (here.length > 3) shown.push(`… and ${here.length - 3} more on this row`);
    box.textContent = shown.join("\n");
    box.className = here.some((p) => p.severity === "error") ? "here error" : "here warning";
}

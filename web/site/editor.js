// The editor (CodeMirror): the tune's text with line numbers, the
// notation's colours and a search, the reader's problems underlined with
// their words on hover and a mark in the gutter, the notes sounding marked
// on their letters, and an undo history that takes in a tune loaded over
// the text (its name and settings too: the load's "draft" effect, inverted
// on undo).
import { invertedEffects, isolateHistory, history, historyKeymap, defaultKeymap, undo } from "@codemirror/commands";
import { lintGutter, nextDiagnostic, previousDiagnostic, setDiagnostics } from "@codemirror/lint";
import { search, searchKeymap } from "@codemirror/search";
import { ChangeSet, EditorState, MapMode, StateEffect, StateField, Transaction } from "@codemirror/state";
import {
    Decoration, EditorView, drawSelection, highlightActiveLine, highlightActiveLineGutter, keymap, lineNumbers,
} from "@codemirror/view";
import { MarkedProblems } from "./problems.js";
import { $, Shown, state } from "./state.js";
import { tuneLanguage } from "./tune_language.js";

let view = null;
let extensions = [];

// A tune put in the editor with its draft: {from, to} the name and
// settings before and after, so that undo and redo bring them back with
// the text.
const draftEffect = StateEffect.define();
const draftUndo = invertedEffects.of((tr) =>
    tr.effects.filter((e) => e.is(draftEffect)).map((e) => draftEffect.of({ from: e.value.to, to: e.value.from })));

// The sounding notes' marks.
const setSounding = StateEffect.define();
const soundingField = StateField.define({
    create: () => Decoration.none,
    update(marks, tr) {
        for (const e of tr.effects) if (e.is(setSounding)) return e.value;
        return marks.map(tr.changes);
    },
    provide: (f) => EditorView.decorations.from(f),
});

const theme = EditorView.theme({
    "&": { height: "100%", fontSize: "13px", backgroundColor: "#fffefb" },
    // The box shows the focus (style.css: as soon as the text has it).
    "&.cm-focused": { outline: "none" },
    ".cm-scroller": { fontFamily: "var(--mono)", lineHeight: "1.5" },
    ".cm-gutters": { backgroundColor: "#f3f2ec", color: "#6b6a64", borderRight: "1px solid var(--line)" },
    ".cm-activeLine": { backgroundColor: "rgba(31, 95, 168, 0.05)" },
    ".cm-activeLineGutter": { backgroundColor: "#e6e4db", color: "#1d1d1b" },
    ".cm-lintRange-error": { backgroundImage: "none", textDecoration: "underline wavy var(--error)", textUnderlineOffset: "3px" },
    ".cm-lintRange-warning": { backgroundImage: "none", textDecoration: "underline wavy var(--warning)", textUnderlineOffset: "3px" },
    // What follows from a run's first problem: marked, but faintly.
    ".cm-lintRange-hint": { backgroundImage: "none", textDecoration: "underline dotted #9b998f", textUnderlineOffset: "3px" },
    ".cm-tooltip-lint": { fontFamily: "var(--mono)", fontSize: "12px", whiteSpace: "pre-wrap", maxWidth: "60ch" },
    // The notes sounding now, one letter per voice, in the roll's colours.
    ".cm-sounding": { borderRadius: "2px" },
    ".cm-sounding.v1": { backgroundColor: "rgba(31, 95, 168, 0.38)", boxShadow: "0 0 0 1px #1f5fa8" },
    ".cm-sounding.v2": { backgroundColor: "rgba(194, 87, 26, 0.38)", boxShadow: "0 0 0 1px #c2571a" },
    ".cm-sounding.v3": { backgroundColor: "rgba(46, 125, 50, 0.38)", boxShadow: "0 0 0 1px #2e7d32" },
});

// The texts read lately, each with the edits made since: {doc, text,
// changes (from its doc to the editor's), at (the editor's doc they lead
// to)}, newest last. A version still playing while the text is edited
// past it (or has errors) has its sounding letters marked where the edits
// moved them.
let versions = [];
const VersionsKept = 8;

let soundingKey = "";  // what the sounding marks show, so that a frame with the same notes draws nothing
let lastUserMove = -Infinity;  // when the user last typed, moved the cursor or scrolled: the sounding marks do not pull the view then

// Makes the editor in #editor. `onEdit` is called on each edit by the user
// (typing, undo and redo included), `onCursor` when the cursor moves, and
// `onDraft(draft)` when undo or redo brings a loaded tune's name and
// settings back.
export function StartEditor({ onEdit, onCursor, onDraft }) {
    const listener = EditorView.updateListener.of((update) => {
        const byUser = update.transactions.filter((tr) => tr.annotation(Transaction.userEvent) !== undefined);
        if (byUser.length > 0) lastUserMove = performance.now();
        if (update.docChanged) {
            for (const v of versions) if (v.at === update.startState.doc) [v.changes, v.at] = [v.changes.compose(update.changes), update.state.doc];
        }
        if (update.docChanged && byUser.some((tr) => !tr.changes.empty)) onEdit();
        for (const tr of byUser) {
            if (!tr.isUserEvent("undo") && !tr.isUserEvent("redo")) continue;
            for (const e of tr.effects) if (e.is(draftEffect)) onDraft(e.value.to);
        }
        if (update.selectionSet || update.docChanged) onCursor();
    });
    extensions = [
        lineNumbers(), highlightActiveLineGutter(), lintGutter(), history(), drawSelection(),
        highlightActiveLine(), tuneLanguage, soundingField, draftUndo, theme, listener,
        EditorView.domEventHandlers({
            wheel: () => void (lastUserMove = performance.now()),
            touchmove: () => void (lastUserMove = performance.now()),
        }),
        // Ctrl+F finds in the whole text (the browser's own finds only the
        // rows drawn), Ctrl+Alt+G goes to a row.
        search({ top: true }),
        // F8 and Shift+F8: the next and the previous problem.
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap,
            { key: "F8", run: nextDiagnostic }, { key: "Shift-F8", run: previousDiagnostic }]),
        // The text is the editor's one stop for the keyboard (Tab leaves
        // it), and that stop is in the scrolled region, as tools check.
        EditorView.contentAttributes.of({
            "aria-label": "Tune text", tabindex: "0", spellcheck: "false", autocorrect: "off", autocapitalize: "off",
        }),
    ];
    view = new EditorView({ parent: $("editor"), state: EditorState.create({ doc: "", extensions }) });
}

let textOf = { doc: null, text: "" };

// The editor's text (made once per version of it).
export function EditorText() {
    const doc = view.state.doc;
    if (textOf.doc !== doc) {
        textOf = { doc, text: doc.toString() };
        versions = versions.filter((v) => v.at === doc);
        versions.push({ doc, text: textOf.text, changes: ChangeSet.empty(doc.length), at: doc });
        // The versions the marks and the roll may show stay however many come after them.
        const kept = [Shown().text, state.lastGoodText];
        while (versions.length > VersionsKept) versions.splice(Math.max(0, versions.findIndex((v) => !kept.includes(v.text))), 1);
    }
    return textOf.text;
}

// The version of `text` the editor held, its edits since leading to the
// editor's doc; null for none.
function VersionOf(text) {
    if (text === null || text === undefined) return null;
    for (let i = versions.length - 1; i >= 0; --i) {
        const v = versions[i];
        if (v.at === view.state.doc && v.text === text) return v;
    }
    return null;
}

// Puts `text` in the editor. With `draft` ({from, to}: the name and
// settings before and after) it is an edit of its own that undo takes
// back; without, the history starts again from it (a page opened).
export function SetEditorText(text, draft = null) {
    if (!draft) {
        view.setState(EditorState.create({ doc: text, extensions }));
        soundingKey = "";
        versions = [];
        return;
    }
    view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text }, effects: draftEffect.of(draft), selection: { anchor: 0 },
        annotations: isolateHistory.of("full"), scrollIntoView: true,
    });
}

// Where the user is in the editor: the cursor and the rows scrolled past,
// for a reload to bring back.
export function EditorPlace() {
    return { cursor: view.state.selection.main.head, top: view.scrollDOM.scrollTop };
}

export function ShowEditorPlace(cursor, top) {
    view.dispatch({ selection: { anchor: Math.min(cursor, view.state.doc.length) } });
    view.scrollDOM.scrollTop = top;
}

// Undoes the last edit in the editor: right after a load, the load.
export function UndoEdit() {
    undo(view);
}

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Characters of `row` before its 1-based byte column.
function CharsBefore(row, column) {
    return decoder.decode(encoder.encode(row).slice(0, column - 1)).length;
}

// The position in the text of line `line`, byte column `column` (1-based,
// as the reader counts), or null past the text's end.
function PositionOf(line, column, doc = view.state.doc) {
    if (line < 1 || line > doc.lines) return null;
    const row = doc.line(line);
    return row.from + Math.min(CharsBefore(row.text, column), row.length);
}

// Where the cursor is, as the reader counts: line and byte column.
export function CursorPlace() {
    return PlaceOf(view.state.doc, view.state.selection.main.head);
}

function PlaceOf(doc, at) {
    const row = doc.lineAt(at);
    return { line: row.number, column: encoder.encode(row.text.slice(0, at - row.from)).length + 1 };
}

// Where the cursor is in the version of `text` the editor held, the edits
// since taken back; null in what they added, or for a text it never held.
export function CursorPlaceIn(text) {
    if (text === EditorText()) return CursorPlace();
    const v = VersionOf(text);
    const at = v?.changes.invert(v.doc).mapPos(view.state.selection.main.head, -1, MapMode.TrackDel);
    return at === null || at === undefined ? null : PlaceOf(v.doc, at);
}

// Underlines the reader's problems in `text`, when the editor still holds
// it; an edit since moves the underlines along with the text until the
// next reading comes.
export function MarkProblems(text, problems) {
    if (text !== EditorText()) return;
    const diagnostics = [];
    for (const p of MarkedProblems(problems)) {
        const from = PositionOf(p.line, p.column);
        if (from === null) continue;
        const to = Math.min(from + 1, view.state.doc.lineAt(from).to);
        diagnostics.push({ from, to, severity: p.severity, message: p.text });
    }
    view.dispatch(setDiagnostics(view.state, diagnostics));
}

// Puts the cursor on the letter at `line`, byte column `column`, and the
// editor in view; `focus` gives it the keyboard too.
export function Select(line, column, focus = true) {
    const at = PositionOf(line, column);
    if (at === null) return;
    const end = Math.min(at + 1, view.state.doc.lineAt(at).to);
    view.dispatch({
        selection: { anchor: at, head: end },
        effects: EditorView.scrollIntoView(at, { y: "center", x: "nearest" }),
    });
    if (focus) view.focus();
}

// Selects the letter at `line`, byte column `column` of the version of
// `text` the editor held, where the edits since have moved it (nothing
// where they took it out).
export function SelectIn(text, line, column, focus = true) {
    if (text === EditorText()) {
        Select(line, column, focus);
        return;
    }
    const v = VersionOf(text);
    const written = v ? PositionOf(line, column, v.doc) : null;
    const at = written === null ? null : v.changes.mapPos(written, 1, MapMode.TrackDel);
    if (at === null) return;
    const here = PlaceOf(view.state.doc, at);
    Select(here.line, here.column, focus);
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

// Marks the notes sounding at `seconds` (none when null): each voice's
// letter in the voice's colour, where the edits since the version shown
// (one with errors too) have moved it, none where they took it out; and
// keeps the first in view unless the user is at work in the editor. It is
// drawn again only when what sounds changes.
export function DrawSounding(seconds) {
    const shown = Shown();
    EditorText();  // the editor's own text is a version too
    const version = seconds === null ? null : VersionOf(shown.text);
    const here = version ? SoundingAt(shown.analysis, seconds) : [];
    const key = here.map((h) => `${h.voice}:${h.line}:${h.column}`).join(" ");
    if (key === soundingKey) return;
    soundingKey = key;
    const marks = [];
    for (const h of here) {
        const written = PositionOf(h.line, h.column, version.doc);
        if (written === null || written >= version.doc.lineAt(written).to) continue;
        const at = version.changes.mapPos(written, 1, MapMode.TrackDel);
        if (at !== null) marks.push(Decoration.mark({ class: `cm-sounding v${h.voice}` }).range(at, at + 1));
    }
    const effects = [setSounding.of(Decoration.set(marks, true))];
    if (marks.length > 0 && performance.now() - lastUserMove > 2000)
        effects.push(EditorView.scrollIntoView(marks[0].from, { y: "nearest", x: "nearest", yMargin: 24, xMargin: 24 }));
    view.dispatch({ effects });
}

// For the page's checks: the editor itself.
export function PageEditor() {
    return view;
}

// The playground page: an editor whose text the wasm core reads as the user
// types (in a worker), Play / Stop through an AudioWorklet fed in chunks, a
// piano roll with a playhead, downloads (WAV, MIDI, a DOS program, the
// roll's pictures), imports of other notations and a share link. The work
// is kept in the browser as it changes. This module reads the text and
// wires the parts together: core.js (the workers), state.js (what they
// share), editor.js (with tune_language.js), problems.js, roll.js,
// playback.js, downloads.js, imports.js, work.js (with keep.js). The build
// bundles them, CodeMirror included, into one app.js; content.js stays
// beside it.
import { builtInTunes, notationHelp } from "./content.js";
import { reader } from "./core.js";
import { DownloadDos, DownloadMidi, DownloadPng, DownloadSvg, DownloadWav, RenderInt16, RollSvg, Sha256 } from "./downloads.js";
import { DrawSounding, EditorText, MarkProblems, PageEditor, StartEditor } from "./editor.js";
import { FramesDrawn, GoOnWithEdit, Pause, Play, PlayedSeconds, ShowClock, StartPlayback, Stop, lastPlayed, playback } from "./playback.js";
import { StartImports } from "./imports.js";
import { DrawRoll, NoteOnPage, RollMarks, RollView, ShowCursorNote, ShowRollNote, StartRoll } from "./roll.js";
import { ShowDiagnostics, ShowProblemsAtCursor } from "./problems.js";
import { $, CheckSpeed, FieldSpeed, Playable, ReadSettings, SampleRate, Settings, ShowPlayable, TuneName, offeredUndo, state } from "./state.js";
import { BroughtBack, Edited, Leave, LoadBuiltIn, LoadExample, OpenLink, Restore, Save, Share, ShareLink, Undo } from "./work.js";

let analyzeTimer = 0;
let analyzing = 0;

// Reads the text now; a newer reading overtakes an older one.
export async function Analyze() {
    const text = EditorText();
    const name = TuneName();
    const read = ReadSettings();
    const ticket = ++analyzing;
    const analysis = await reader.Analyze(name, text, read);
    if (ticket !== analyzing) return;
    state.analysis = analysis;
    state.analyzedText = text;
    state.analyzedName = name;
    state.analyzedRead = read;
    if (Playable()) [state.lastGood, state.lastGoodText] = [analysis, text];
    GoOnWithEdit();
    MarkProblems(text, analysis.problems ?? []);
    ShowDiagnostics(analysis);
    ShowProblemsAtCursor();
    ShowPlayable();
    ShowRollNote();
    ShowCursorNote();
    DrawSounding(state.playing ? PlayedSeconds() : null);
    if (!state.playing) ShowClock();
}

function AnalyzeSoon() {
    clearTimeout(analyzeTimer);
    analyzeTimer = setTimeout(Analyze, 120);
}

function Start() {
    $("help").innerHTML = notationHelp;
    // Its examples scroll sideways: a keyboard reaches them too.
    for (const pre of $("help").querySelectorAll("pre")) pre.tabIndex = 0;
    $("help").addEventListener("click", (e) => {
        const button = e.target.closest("[data-example]");
        if (button) LoadExample(Number(button.dataset.example));
    });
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
    StartEditor({
        onEdit() {
            Edited();
            AnalyzeSoon();
        },
        onCursor() {
            ShowProblemsAtCursor();
            ShowCursorNote();
        },
        onDraft: BroughtBack,
    });
    $("name").addEventListener("input", () => {
        Edited();
        AnalyzeSoon();
    });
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
        const inField = e.target instanceof HTMLInputElement || e.target instanceof HTMLSelectElement ||
            e.target instanceof HTMLButtonElement || !!e.target.closest?.(".cm-editor");
        // Ctrl+Z right after a load brings back what it replaced (in the
        // editor, its own undo has done so).
        if (e.key.toLowerCase() === "z" && (e.ctrlKey || e.metaKey) && !e.shiftKey && offeredUndo && !e.defaultPrevented) {
            e.preventDefault();
            Undo();
            return;
        }
        if ((e.key === "Enter" && e.ctrlKey) || (e.key === " " && !inField)) {
            e.preventDefault();
            if (!$("play").disabled) $("play").click();
        }
    });
    $("wav").onclick = DownloadWav;
    $("midi").onclick = DownloadMidi;
    $("dos").onclick = DownloadDos;
    $("png").onclick = DownloadPng;
    $("svg").onclick = DownloadSvg;
    StartImports();
    $("share").onclick = Share;
    StartRoll();
    StartPlayback();
    // The volume is this browser's, kept with the draft but in no link.
    $("volume").addEventListener("change", Save);
    $("mute-sound").addEventListener("click", Save);
    window.addEventListener("hashchange", OpenLink);
    window.addEventListener("pagehide", Leave);
    document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && Leave());
    Restore();
}

Start();

// For the browser tests, and for anyone at the console: the page's own
// paths, driven as the controls drive them.
window.speakerPage = {
    Settings,
    ShareLink,
    analyzed: () => ({ text: state.analyzedText, name: state.analyzedName, analysis: state.analysis }),
    // How many readings of the text have been asked of the worker.
    readings: () => analyzing,
    playback,
    playing: () => {
        const p = state.playing;
        return p ? {
            id: p.id, seconds: PlayedSeconds(), dropouts: p.dropouts, windows: p.windows, rendered: p.rendered,
            // What the sound is rendered from, and the place it started at.
            text: p.text, settings: p.settings, fromSeconds: p.from / SampleRate, playedSeconds: p.played / SampleRate,
            // The section it loops (null: none), the frames played across
            // its passes, and the gain the volume sets.
            loop: p.loop, frames: p.frames, gain: p.gain.gain.value,
        } : null;
    },
    roll: RollView,
    lastPlayed: () => lastPlayed,
    // The roll as the SVG download holds it.
    RollSvg,
    // Frames the play loops have drawn: one a frame while one loop runs.
    framesDrawn: FramesDrawn,
    // The editor (a CodeMirror view) and its text.
    editor: PageEditor,
    text: EditorText,
    // The notes the roll frames for the editor's cursor (indices in the
    // analysis's notes), and where note `i` is drawn on the page.
    rollMarks: RollMarks,
    NoteOnPage,
    // Marks the notes sounding at `seconds` as playing does (null: none).
    ShowSounding: (seconds) => DrawSounding(seconds),
    // The SHA-256 of the 16-bit render of the editor's tune at the page's
    // settings (and `extra` ones: endSeconds, fromSample, toSample), with
    // the render's time in the worker.
    async RenderHash(extra = {}) {
        const { pcm, milliseconds, ended } = await RenderInt16(TuneName(), EditorText(), { ...Settings(), ...extra });
        return { sha256: await Sha256(pcm), samples: pcm.length, milliseconds, ended };
    },
};


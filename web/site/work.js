// The user's work on the page: the draft shown, saved as it changes
// (keep.js), replaced by a built-in tune or a link and brought back by
// Undo, and shared as a link.
import { Analyze } from "./app.js";
import { builtInTunes, helpExamples } from "./content.js";
import { EditorPlace, EditorText, SetEditorText, ShowEditorPlace, UndoEdit } from "./editor.js";
import { Defaults, FromFragment, LinkFragment, LoadDraft, SaveDraft } from "./keep.js";
import { ChooseLoop, MoveClock, PlayedSeconds, SectionIn, ShowVolume, Stop } from "./playback.js";
import { ResetRoll } from "./roll.js";
import { $, CheckSpeed, Shown, Status, offeredUndo, state } from "./state.js";

// The editor's tune and every setting, as keep.js saves and links them
// (the volume, its mute and the place saved, not linked).
function Draft() {
    return {
        name: $("name").value, text: EditorText(), model: $("model").value, speed: $("speed").value,
        mute: [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice)),
        engine: $("engine").value,
        volume: $("volume").value, silenced: $("mute-sound").getAttribute("aria-pressed") === "true",
        place: Place(),
    };
}

// Where the user is: the clock, the loop and the editor's cursor and scroll.
function Place() {
    const section = SectionIn(Shown().analysis);
    return { clock: PlayedSeconds(), loop: $("loop").checked, section: section ? [section.start, section.end] : null, ...EditorPlace() };
}

// Puts the user back where `place` says, in the tune just read.
function ShowPlace(place) {
    if (!place) return;
    ShowEditorPlace(place.cursor, place.top);
    $("loop").checked = place.loop;
    if (place.section) ChooseLoop(place.section[0], place.section[1], false);
    MoveClock(Math.min(place.clock, state.analysis?.totalSeconds ?? 0));
}

// What a draft holds beside its text: the name and the settings.
function Around(draft) {
    const { text, ...rest } = draft;
    return rest;
}

// Puts the name and settings of `draft` in the controls; a value a control
// does not offer leaves the control at its default.
function ShowAround(draft) {
    Stop();
    $("name").value = draft.name;
    $("speed").value = draft.speed;
    for (const id of ["model", "engine"]) {
        $(id).value = draft[id];
        if ($(id).selectedIndex < 0) $(id).value = Defaults[id];
    }
    document.querySelectorAll("[data-voice]").forEach((c) => (c.checked = draft.mute.includes(Number(c.dataset.voice))));
    ResetRoll();
    state.lastGood = null;  // another tune: the roll shows none of the one before
    CheckSpeed();
}

// Puts `draft` in the editor and the controls. `undoable`: as an edit that
// the editor's undo takes back, name and settings too; else the editor's
// history starts from it.
function ShowDraft(draft, undoable) {
    const before = Around(Draft());
    ShowAround(draft);
    SetEditorText(draft.text, undoable ? { from: before, to: Around(Draft()) } : null);
}

// The editor's undo or redo of a load brought back the name and settings
// `around` beside its text.
export function BroughtBack(around) {
    ShowAround(around);
    Save();
    Analyze();
    Status(`Brought back ${around.name || Defaults.name}.`);
}

let saveWarned = false;

export function Save() {
    if (SaveDraft(Draft()) || saveWarned) return;
    saveWarned = true;
    Status("This browser keeps nothing for this page (storage is off or full): your work is lost when the page closes.");
}

// The tab is going (a reload, a close, or hidden, where a phone may end it
// unseen): its place is saved with the draft.
export function Leave() {
    SaveDraft(Draft(), true);
}

// An edit by the user: saved at once, and the address no longer holds a
// link to what the editor showed before it. Undo of a load is offered in
// the status line until the next edit; the editor's history keeps it.
export function Edited() {
    Save();
    ForgetLink();
    if (offeredUndo) Status("");
}

function ForgetLink() {
    if (location.hash) history.replaceState(null, "", location.pathname + location.search);
}

// Whether `text` is work a user would miss: not empty, not a built-in
// tune or an example of the help as it comes.
function IsWork(text) {
    return text.trim() !== "" && !builtInTunes.some((t) => t.text === text) && !helpExamples.some((t) => t.text === text);
}

// Shows `draft` in place of the editor's tune, saved at once; over work
// that differs, the status line says `what` and offers to bring the work
// back (its Undo, or the editor's Ctrl+Z, which takes back the load as
// an edit). `undoable`: false for the page's first tune.
function Replace(draft, what, undoable = true) {
    const before = Draft();
    ShowDraft(draft, undoable);
    Save();
    Analyze();
    if (IsWork(before.text) && before.text !== draft.text) Status(`${what} Your own tune was replaced.`, before);
    else Status(what);
}

export function Undo() {
    if (offeredUndo) UndoEdit();
}

export async function ShareLink() {
    return `${location.origin}${location.pathname}${location.search}#${await LinkFragment(Draft())}`;
}

export async function Share() {
    const link = await ShareLink();
    history.replaceState(null, "", link);
    const inBar = () => Status("The link to this tune is in the address bar.");
    if (!navigator.clipboard) inBar();  // no clipboard outside a secure context
    else navigator.clipboard.writeText(link).then(() => Status("The link to this tune is in the address bar and on the clipboard."), inBar);
}

// Whether drafts `a` and `b` hold what a link carries alike.
function SameTune(a, b) {
    return ["name", "text", "model", "speed", "engine"].every((k) => a[k] === b[k]) && a.mute.join() === b.mute.join();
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

// A built-in tune in the editor, with the settings as they are.
export function LoadBuiltIn(name, undoable = true) {
    const tune = builtInTunes.find((t) => t.name === name);
    if (!tune) return;
    Replace({ ...Draft(), text: tune.text, name: `${tune.name}.tune` }, `Loaded ${tune.name}.`, undoable);
    ForgetLink();
}

// An example of the help in the editor, as a built-in tune loads.
export function LoadExample(index) {
    const example = helpExamples[index];
    if (!example) return;
    Replace({ ...Draft(), text: example.text, name: `${example.name}.tune` }, `Loaded the example ${example.name}.`);
    ForgetLink();
}

// An imported tune (imports.js) in the editor as `name`, with the settings
// as they are; `warnings` follow `said` in the status, one a line.
export function LoadImported(name, text, said, warnings) {
    Replace({ ...Draft(), text, name }, said);
    ForgetLink();
    if (warnings.length) Status([$("status").textContent, ...warnings].join("\n"), offeredUndo);
}

// Opens the link in the address: the tune and settings it carries replace
// the editor's (which Undo brings back).
export async function OpenLink() {
    const draft = await LinkedDraft();
    if (draft) Replace(draft, `Opened the shared tune ${draft.name}.`);
}

// The tune of the link opened, else the work of the last visit, else solo.
export async function Restore() {
    let linked = location.hash ? await LinkedDraft() : null;
    const saved = LoadDraft();
    // The page reloaded with its own link still in the address (shared,
    // not edited since): a reload, back where it was.
    if (linked && saved && SameTune(linked, saved)) linked = null;
    if (saved) {
        ShowDraft(saved, false);
        ShowVolume(saved.volume, saved.silenced);  // this browser's, whatever a link brings
    }
    if (linked) Replace(linked, `Opened the shared tune ${linked.name}.`, saved !== null);
    else if (saved) {
        await Analyze();
        ShowPlace(saved.place);
    } else {
        const said = $("status").textContent;  // a damaged link's word stays
        LoadBuiltIn("solo", false);
        Status(said);
    }
}

// The user's work on the page: the draft shown, saved as it changes
// (keep.js), replaced by a built-in tune or a link and brought back by
// Undo, and shared as a link.
import { Analyze } from "./app.js";
import { builtInTunes, helpExamples } from "./content.js";
import { EditorText, SetEditorText } from "./editor.js";
import { Defaults, FromFragment, LinkFragment, LoadDraft, SaveDraft } from "./keep.js";
import { ShowVolume, Stop } from "./playback.js";
import { ResetRoll } from "./roll.js";
import { $, CheckSpeed, Status, offeredUndo, state } from "./state.js";

// The editor's tune and every setting, as keep.js saves and links them
// (the volume and its mute saved, not linked).
function Draft() {
    return {
        name: $("name").value, text: EditorText(), model: $("model").value, speed: $("speed").value,
        mute: [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice)),
        engine: $("engine").value,
        volume: $("volume").value, silenced: $("mute-sound").getAttribute("aria-pressed") === "true",
    };
}

// Puts `draft` in the editor and the controls; a value a control does not
// offer leaves the control at its default.
function ShowDraft(draft) {
    Stop();
    SetEditorText(draft.text);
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

let saveWarned = false;

export function Save() {
    if (SaveDraft(Draft()) || saveWarned) return;
    saveWarned = true;
    Status("This browser keeps nothing for this page (storage is off or full): your work is lost when the page closes.");
}

// An edit by the user: saved at once, and the address no longer holds a
// link to what the editor showed before it. Undo of a load is offered
// until the next edit, after which Ctrl+Z is the fields' own.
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
// back (its Undo, or Ctrl+Z while the new tune is unchanged).
function Replace(draft, what) {
    const before = Draft();
    ShowDraft(draft);
    Save();
    Analyze();
    if (IsWork(before.text) && before.text !== draft.text) Status(`${what} Your own tune was replaced.`, before);
    else Status(what);
}

export function Undo() {
    const draft = offeredUndo;
    if (!draft) return;
    ShowDraft(draft);
    Edited();
    Analyze();
    Status(`Brought back ${draft.name || Defaults.name}.`);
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
export function LoadBuiltIn(name) {
    const tune = builtInTunes.find((t) => t.name === name);
    if (!tune) return;
    Replace({ ...Draft(), text: tune.text, name: `${tune.name}.tune` }, `Loaded ${tune.name}.`);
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
    const linked = location.hash ? await LinkedDraft() : null;
    const saved = LoadDraft();
    if (saved) {
        ShowDraft(saved);
        ShowVolume(saved.volume, saved.silenced);  // this browser's, whatever a link brings
    }
    if (linked) Replace(linked, `Opened the shared tune ${linked.name}.`);
    else if (saved) Analyze();
    else {
        const said = $("status").textContent;  // a damaged link's word stays
        LoadBuiltIn("solo");
        Status(said);
    }
}

// Files brought to the page: a tune file, opened as it is, and a MIDI
// file, ABC, an RTTTL ringtone or a BASIC program's PLAY strings, chosen at
// the Import field or dropped on the page, made into a tune by the wasm
// core as `speaker import FILE` makes it (the same text, byte for byte). The tune replaces the editor's as a
// built-in tune does, Undo bringing the old one back; the import's
// warnings are the status. A file that cannot be imported says why in one
// line, and the editor keeps its text.
import { reader } from "./core.js";
import { $, Status } from "./state.js";
import { LoadImported } from "./work.js";

// What the page reads of a file at most: import's own cap for a MIDI file is
// 16 MiB and for text 1 MiB, and it says so of a longer one.
const MaxBytes = 16 * 1024 * 1024 + 1;

// The warnings shown under the import's line; the rest are counted.
const WarningsShown = 5;

// Imports `file` (a File); resolves when the editor holds its tune or the
// status says why not.
export async function ImportFile(file) {
    let bytes;
    try {
        bytes = new Uint8Array(await file.slice(0, MaxBytes).arrayBuffer());
    } catch (e) {
        Status(`${file.name}: cannot read it (${e.message})`);
        return;
    }
    if (/\.tune$/i.test(file.name)) {
        OpenTuneFile(file.name, bytes);
        return;
    }
    const result = await reader.Import(file.name, bytes);
    if (result.error) {
        Status(result.error);
        return;
    }
    const warnings = result.warnings.slice(0, WarningsShown);
    if (result.warnings.length > WarningsShown) warnings.push(`… and ${result.warnings.length - WarningsShown} more warnings`);
    LoadImported(TuneNameOf(file.name), result.tune, `Imported ${file.name} (${result.format}).`, warnings);
}

// A tune file is already the editor's notation: it opens as it is, under
// its own name (no import would take it: it is none of their formats).
const MaxTuneBytes = 1024 * 1024;  // the import's cap for a text

function OpenTuneFile(name, bytes) {
    if (bytes.length > MaxTuneBytes) {
        Status(`${name}: more than 1 MiB, too long for a tune`);
        return;
    }
    let text;
    try {
        text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch {
        Status(`${name}: not a text file (it is not UTF-8)`);
        return;
    }
    LoadImported(name, text, `Opened ${name}.`, []);
}

// song.mid -> song.tune, as one would save the import.
function TuneNameOf(fileName) {
    const base = fileName.replace(/\.[^.]*$/, "") || fileName;
    return `${base}.tune`;
}

// Whether a drag carries files (not text dragged within the page).
const HasFiles = (e) => [...(e.dataTransfer?.types ?? [])].includes("Files");

export function StartImports() {
    const field = $("import");
    field.addEventListener("change", async () => {
        const file = field.files?.[0];
        if (file) await ImportFile(file);
        field.value = "";  // the same file chosen again imports again
    });
    // A file dropped anywhere on the page, the editor too: taken first (in
    // the capture phase) and kept from the page's own parts, which would
    // take a file's text as typed, and from the browser, which would open
    // the file in place of the page.
    let depth = 0;
    const Dropping = (on) => document.body.classList.toggle("dropping", on);
    const Take = (e) => {
        if (!HasFiles(e)) return false;
        e.preventDefault();
        e.stopPropagation();
        return true;
    };
    document.addEventListener("dragenter", (e) => {
        if (!Take(e)) return;
        ++depth;
        Dropping(true);
    }, true);
    document.addEventListener("dragover", (e) => {
        if (Take(e)) e.dataTransfer.dropEffect = "copy";
    }, true);
    document.addEventListener("dragleave", (e) => {
        if (Take(e) && --depth <= 0) {
            depth = 0;
            Dropping(false);
        }
    }, true);
    document.addEventListener("drop", (e) => {
        if (!Take(e)) return;
        depth = 0;
        Dropping(false);
        const file = e.dataTransfer.files[0];
        if (file) ImportFile(file);
    }, true);
}

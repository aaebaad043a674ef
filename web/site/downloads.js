// The downloads, byte for byte what the command line writes: the WAV file
// of `speaker render`, the MIDI file and the DOS program of `speaker
// export`; the piano roll as shown, as PNG and SVG; and renders to memory
// for the page's own checks. FLAC and Ogg need libsndfile, which the wasm
// build has not: the page says so, and `speaker render` writes them.
import { reader, renderer } from "./core.js";
import { EditorText } from "./editor.js";
import { PaintRoll } from "./roll.js";
import { $, Clock, Playable, ReadSettings, SampleRate, Settings, Status, TuneName } from "./state.js";

export async function RenderInt16(name, text, settings) {
    const chunks = [];
    const result = await renderer.Render(name, text, { ...settings, float: false }, (c) => chunks.push(c));
    if (result.error) throw new Error(result.error);
    const pcm = new Int16Array(result.samples);
    let at = 0;
    for (const c of chunks) {
        pcm.set(c, at);
        at += c.length;
    }
    return { pcm, milliseconds: result.milliseconds, ended: result.ended };
}

// A mono 16-bit PCM WAV file.
function Wav(pcm) {
    const header = new DataView(new ArrayBuffer(44));
    const text = (at, s) => [...s].forEach((c, i) => header.setUint8(at + i, c.charCodeAt(0)));
    const bytes = pcm.length * 2;
    text(0, "RIFF");
    header.setUint32(4, 36 + bytes, true);
    text(8, "WAVE");
    text(12, "fmt ");
    header.setUint32(16, 16, true);
    header.setUint16(20, 1, true);  // PCM
    header.setUint16(22, 1, true);  // mono
    header.setUint32(24, SampleRate, true);
    header.setUint32(28, SampleRate * 2, true);
    header.setUint16(32, 2, true);
    header.setUint16(34, 16, true);
    text(36, "data");
    header.setUint32(40, bytes, true);
    // WAV is little-endian, as are the typed arrays on every browser's hosts.
    return new Blob([header.buffer, pcm.buffer], { type: "audio/wav" });
}

// The name a download of the tune is saved as: the tune's name without
// .tune, and `extension`. A browser saves a name with a path's separator or
// a sign that some systems refuse under another name; such signs are made
// '_' here, so that the name the status line reports is the one saved.
export function DownloadName(extension) {
    const base = TuneName().replace(/\.tune$/i, "")
        .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, "_")
        .replace(/^[.\s]+|[.\s]+$/g, "");
    return (base || "untitled") + extension;
}

// Hands `blob` to the browser as a download named after the tune; returns
// the file's name.
function Download(blob, extension) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = DownloadName(extension);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    return link.download;
}

export async function DownloadWav() {
    $("wav").disabled = true;
    try {
        const { pcm } = await RenderInt16(TuneName(), EditorText(), Settings());
        const name = Download(Wav(pcm), ".wav");
        Status(`Wrote ${name} (${Clock(pcm.length / SampleRate)} of sound at ${SampleRate} Hz).`);
    } catch (e) {
        Status(e.message);
    } finally {
        $("wav").disabled = !Playable();
    }
}

// The MIDI file `speaker export` writes: the page's speed, the tune's own
// engine and tick length. Muted voices stay in, as export has no --mute,
// and the status line says so.
export async function DownloadMidi() {
    $("midi").disabled = true;
    try {
        const result = await reader.Midi(TuneName(), EditorText(), ReadSettings());
        if (result.error) throw new Error(result.error);
        const name = Download(new Blob([result.bytes], { type: "audio/midi" }), ".mid");
        const muted = Settings().mute.length > 0;
        Status(`Wrote ${name} (a MIDI file of ${result.bytes.length} bytes${muted ? "; it holds every voice, the muted ones too" : ""}).`);
    } catch (e) {
        Status(e.message);
    } finally {
        $("midi").disabled = !Playable();
    }
}

// The DOS program `speaker export NAME -o NAME.com` writes: the tune's
// engine (or the page's); at a speed other than 1, a calibrated program
// that plays at that speed on any PC fast enough, as --calibrate --speed.
// DOS's word on the file's name is said in the status line.
export async function DownloadDos() {
    $("dos").disabled = true;
    try {
        const { speed, engine } = ReadSettings();
        const first = DownloadName(".com");
        const settings = { speed, calibrate: speed !== 1, fileName: first };
        if (engine) settings.engine = engine;
        // Every score fits a .COM with the player and its stack.
        const result = await reader.Dos(TuneName(), EditorText(), settings);
        if (result.error) throw new Error(result.error);
        const name = Download(new Blob([result.bytes], { type: "application/octet-stream" }), ".com");
        const what = result.container === "com" ? "a .COM" : "an .EXE";
        const warned = result.warnings.length ? ` ${result.warnings.map((w) => w[0].toUpperCase() + w.slice(1)).join(". ")}.` : "";
        Status(`Wrote ${name} (${what} program of ${result.bytes.length} bytes${settings.calibrate ? `, calibrated to speed ${speed}` : ""}).${warned}`);
    } catch (e) {
        Status(e.message);
    } finally {
        $("dos").disabled = !Playable();
    }
}

// The roll as shown, in the canvas's own pixels.
export async function DownloadPng() {
    const canvas = $("roll");
    const blob = await new Promise((ok) => canvas.toBlob(ok, "image/png"));
    if (!blob) {
        Status("This browser could not make a PNG of the piano roll.");
        return;
    }
    const name = Download(blob, ".png");
    Status(`Wrote ${name} (the piano roll as shown, ${canvas.width} by ${canvas.height} pixels).`);
}

// The roll as shown, drawn again through an SVG painter: the same shapes
// as on the canvas, each note a <rect class="note"> with its voice and pitch.
export function RollSvg() {
    const canvas = $("roll");
    const width = canvas.clientWidth, height = canvas.clientHeight;
    const shapes = [];
    const attr = (s) => String(s).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
    const n = (v) => Number(v.toFixed(2));
    PaintRoll({
        Rect(x, y, w, h, fill, alpha = 1, note = null) {
            const kind = note ? ` class="note" data-voice="${note.voice}" data-pitch="${note.pitch}"` : "";
            const opacity = alpha === 1 ? "" : ` fill-opacity="${alpha}"`;
            shapes.push(`<rect${kind} x="${n(x)}" y="${n(y)}" width="${n(w)}" height="${n(h)}" fill="${fill}"${opacity}/>`);
        },
        Line(x0, y0, x1, y1, stroke) {
            shapes.push(`<line x1="${n(x0)}" y1="${n(y0)}" x2="${n(x1)}" y2="${n(y1)}" stroke="${stroke}"/>`);
        },
        Text(text, x, y, fill, size) {
            shapes.push(`<text x="${n(x)}" y="${n(y)}" fill="${fill}" font-size="${size}">${attr(text)}</text>`);
        },
    }, width, height);
    return `<?xml version="1.0" encoding="UTF-8"?>\n` +
        `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" ` +
        `font-family="system-ui, sans-serif">\n<title>${attr(TuneName())}</title>\n${shapes.join("\n")}\n</svg>\n`;
}

export function DownloadSvg() {
    const svg = RollSvg();
    const name = Download(new Blob([svg], { type: "image/svg+xml" }), ".svg");
    const notes = (svg.match(/class="note"/g) ?? []).length;
    Status(`Wrote ${name} (the piano roll as shown, ${notes} ${notes === 1 ? "note" : "notes"}).`);
}

export async function Sha256(bytes) {
    const digest = await crypto.subtle.digest("SHA-256", bytes);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

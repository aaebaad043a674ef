// The downloads, byte for byte what the command line writes: the WAV file
// of `speaker render` and the MIDI file of `speaker export`; and renders to
// memory for the page's own checks.
import { reader, renderer } from "./core.js";
import { EditorText } from "./editor.js";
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

// Hands `blob` to the browser as a download named after the tune; returns
// the file's name.
function Download(blob, extension) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = TuneName().replace(/\.tune$/, "") + extension;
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

export async function Sha256(bytes) {
    const digest = await crypto.subtle.digest("SHA-256", bytes);
    return [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

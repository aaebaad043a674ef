// The wasm module's workers: requests by id, answers as promises. One
// worker each for reading the text as it is typed (and its MIDI file, made
// as quickly), rendering ahead of the sound, and rendering whole tunes, so
// that none waits for another's work.

export class Core {
    constructor() {
        this.nextId = 1;
        this.pending = new Map();  // id -> {resolve, onChunk}
        this.worker = null;        // started at the first request
    }
    Start() {
        this.worker = new Worker("worker.js");
        this.worker.onmessage = (e) => {
            const m = e.data;
            const p = this.pending.get(m.id);
            if (!p) return;
            if (m.type === "chunk") {
                p.onChunk(m.samples);
                return;
            }
            this.pending.delete(m.id);
            p.resolve(m.type === "done" ? { ...m.result, milliseconds: m.milliseconds } : m.result);
        };
    }
    Request(message, onChunk) {
        if (!this.worker) this.Start();
        const id = this.nextId++;
        return new Promise((resolve) => {
            this.pending.set(id, { resolve, onChunk });
            this.worker.postMessage({ ...message, id });
        });
    }
    Analyze(name, text, settings) {
        return this.Request({ type: "analyze", name, text, settings });
    }
    Render(name, text, settings, onChunk) {
        return this.Request({ type: "render", name, text, settings }, onChunk);
    }
    Midi(name, text, settings) {
        return this.Request({ type: "midi", name, text, settings });
    }
    Dos(name, text, settings) {
        return this.Request({ type: "dos", name, text, settings });
    }
    // A file's bytes (Uint8Array) as a tune: {tune, format, warnings} or {error}.
    Import(name, bytes, settings = {}) {
        return this.Request({ type: "import", name, text: bytes, settings });
    }
    // Drops every request in flight (a long render included): a fresh
    // worker takes over.
    Restart() {
        this.worker?.terminate();
        this.worker = null;
        for (const p of this.pending.values()) p.resolve({ error: "stopped" });
        this.pending.clear();
    }
}

// One worker each, so that none waits for another's work: reading the text
// as it is typed (and its MIDI file, made as quickly), rendering ahead of the
// sound, rendering whole tunes.
export const reader = new Core();
export const player = new Core();
export const renderer = new Core();

// Runs the wasm module off the page's thread: reading a tune as the user
// types, its MIDI file and DOS program, a file imported as a tune, and
// renders whose chunks go back as they are made, so a long tune starts
// playing at once and the page never waits.
importScripts("speaker_web.js");

const ready = SpeakerModule();

onmessage = async (event) => {
    const module = await ready;
    const { type, id, name, text, settings } = event.data;
    try {
        if (type === "analyze") {
            postMessage({ type: "analysis", id, result: module.analyze(name, text, settings) });
        } else if (type === "midi") {
            const result = module.midi(name, text, settings);
            postMessage({ type: "midi", id, result }, result.bytes ? [result.bytes.buffer] : []);
        } else if (type === "dos") {
            const result = module.dos(name, text, settings);
            postMessage({ type: "dos", id, result }, result.bytes ? [result.bytes.buffer] : []);
        } else if (type === "import") {
            // `text` is the file's bytes here (a Uint8Array), which embind
            // takes as they are for a std::string.
            postMessage({ type: "import", id, result: module.importFile(name, text, settings) });
        } else if (type === "render") {
            const start = performance.now();
            const result = module.render(name, text, settings, (view) => {
                // The view looks into the module's memory: copy it out.
                const samples = view.slice();
                postMessage({ type: "chunk", id, samples }, [samples.buffer]);
            });
            postMessage({ type: "done", id, result, milliseconds: performance.now() - start });
        }
    } catch (e) {
        postMessage({ type: type === "render" ? "done" : type, id, result: { error: String(e) } });
    }
};

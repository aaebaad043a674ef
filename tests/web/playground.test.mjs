// The playground in a real browser: Debian's chromium, driven by
// playwright-core, against the page as scripts/web builds it. What the page
// renders and reports must equal what the `speaker` command does.
//   SPEAKER=build/cli/speaker WEB_SITE=build-web/web/site node --test tests/web/
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";

const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
const speaker = resolve(root, process.env.SPEAKER ?? "build/cli/speaker");
const site = resolve(root, process.env.WEB_SITE ?? "build-web/web/site");
// Debian's chromium on PATH, or the one $CHROMIUM names.
const browserPath = process.env.CHROMIUM ?? execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const tunes = ["trio", "solo", "duet"];
const SampleRate = 48000;

let server, origin, browser, work, pulse;

// Waits for `condition` (polled), failing after `seconds`.
async function Until(condition, seconds, what) {
    const deadline = Date.now() + seconds * 1000;
    while (!(await condition())) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((ok) => setTimeout(ok, 50));
    }
}

// A headless PulseAudio of our own with a null sink, whose monitor records
// what the browser plays (as tests/e2e/audio.sh does for the programs).
async function StartPulse(dir) {
    const runtime = join(dir, "runtime");
    mkdirSync(runtime, { mode: 0o700 });
    // The server's own rate is the sink's, so that the browser plays at
    // 48 kHz too and nothing is resampled on the way.
    const config = join(dir, "daemon.conf");
    writeFileSync(config, "default-sample-rate = 48000\n");
    const env = {
        ...process.env, XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${runtime}/pulse/native`, PULSE_CONFIG: config,
    };
    const run = (cmd, args) => spawnSync(cmd, args, { env, stdio: "ignore" }).status;
    run("pulseaudio", ["-n", "--daemonize=yes", "--exit-idle-time=-1", "--disable-shm=yes",
        "-L", "module-native-protocol-unix",
        "-L", "module-null-sink sink_name=web rate=48000 norewinds=1",
        "-L", "module-always-sink"]);
    await Until(() => run("pactl", ["info"]) === 0, 10, "the sound server");
    assert.equal(run("pactl", ["set-default-sink", "web"]), 0);
    return { env, Stop: () => run("pulseaudio", ["--kill"]) };
}

// Records the null sink's monitor: 16-bit mono at 48 kHz, kept in memory.
async function Record(env) {
    const recorder = spawn("parec", ["-d", "web.monitor", "--rate=48000", "--channels=1", "--format=s16le",
        "--latency-msec=20"], { env, stdio: ["ignore", "pipe", "ignore"] });
    const chunks = [];
    let bytes = 0;
    recorder.stdout.on("data", (c) => {
        chunks.push(c);
        bytes += c.length;
    });
    await Until(() => bytes > 0, 10, "the recorder");
    return {
        bytes: () => bytes,
        async Stop() {
            recorder.kill("SIGINT");
            await new Promise((ok) => (recorder.exitCode !== null ? ok() : recorder.on("exit", ok)));
            const all = Buffer.concat(chunks);
            return new Int16Array(all.buffer, all.byteOffset, all.length >> 1);
        },
    };
}

// A static server for the built site, on a free port of the loopback.
function Serve(dir) {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
    return new Promise((ok) => {
        const s = createServer((req, res) => {
            const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
            const file = join(dir, path === "/" ? "index.html" : path);
            if (!file.startsWith(dir) || !existsSync(file)) {
                res.writeHead(404).end();
                return;
            }
            res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
            res.end(readFileSync(file));
        });
        s.listen(0, "127.0.0.1", () => ok(s));
    });
}

function Sha256(bytes) {
    return createHash("sha256").update(bytes).digest("hex");
}

// `speaker ARGS` with its standard output as bytes.
function Native(args, options = {}) {
    return execFileSync(speaker, args, { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"], ...options });
}

// Opens the page (at `fragment`, when given) and waits until the worker has
// read its text.
async function Open(fragment = "") {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const problems = [];
    page.on("pageerror", (e) => problems.push(e.message));
    page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
    page.problems = problems;
    await page.goto(`${origin}/${fragment}`);
    await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
    return page;
}

// Waits until the page's diagnostics are those of the text and name shown.
async function Settled(page) {
    await page.waitForFunction(() => {
        const a = window.speakerPage.analyzed();
        return a.text === window.speakerPage.text() && a.name === document.getElementById("name").value;
    });
}

// The editor's text.
const EditorText = (page) => page.evaluate(() => window.speakerPage.text());

// Puts `text` in the editor as a user does: a click in it, Ctrl+A, and the
// text typed over the selection (a text of several rows pasted: the
// editor's Enter keeps the row's indent, as editors do).
async function TypeText(page, text) {
    await page.click("#editor .cm-content");
    await page.keyboard.press("Control+A");
    if (text === "") await page.keyboard.press("Delete");
    else if (text.includes("\n")) await page.keyboard.insertText(text);
    else await page.keyboard.type(text);
    await page.waitForFunction((t) => window.speakerPage.text() === t, text);
}

// The editor's selection: {anchor, head}.
const Selection = (page) => page.evaluate(() => {
    const { anchor, head } = window.speakerPage.editor().state.selection.main;
    return { anchor, head };
});

// A click in the editor just inside the left edge of character `at` of its
// text, which puts the cursor before it.
async function ClickAt(page, at) {
    const box = await page.evaluate((i) => window.speakerPage.editor().coordsAtPos(i, 1), at);
    assert.ok(box, `character ${at} is in view`);
    await page.mouse.click(box.left + 1, (box.top + box.bottom) / 2);
    assert.equal((await Selection(page)).head, at);
}

async function Load(page, name) {
    await page.selectOption("#tunes", name);
    await page.waitForFunction((n) => window.speakerPage.analyzed().name === `${n}.tune`, name);
    await Settled(page);
}

before(async () => {
    assert.ok(existsSync(speaker), `${speaker} is built`);
    assert.ok(existsSync(join(site, "speaker_web.wasm")), `${site} is built (scripts/web --build-only)`);
    server = await Serve(site);
    origin = `http://127.0.0.1:${server.address().port}`;
    work = mkdtempSync(join(tmpdir(), "speaker-web-"));
    pulse = await StartPulse(work);
    browser = await chromium.launch({
        executablePath: browserPath,
        env: pulse.env,
        ignoreDefaultArgs: ["--mute-audio"],  // the sound goes to our null sink
        // No background traffic: the machine has no network but the loopback.
        args: ["--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic"],
    });
});

after(async () => {
    await browser?.close();
    server?.close();
    pulse?.Stop();
    if (work) rmSync(work, { recursive: true, force: true });
});

describe("renders", () => {
    for (const name of tunes) {
        test(`${name}: the page's 16-bit render equals speaker render`, async () => {
            const page = await Open();
            await Load(page, name);
            const got = await page.evaluate(() => window.speakerPage.RenderHash());
            const want = Native(["render", name, "--format", "raw", "-o", "-", "-q"]);
            assert.equal(got.samples, want.length / 2);
            assert.equal(got.sha256, Sha256(want));
            assert.deepEqual(page.problems, []);
            await page.close();
        });
    }

    test("the controls: speaker model, speed and a muted voice, as on the command line", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.selectOption("#model", "flat");
        await page.fill("#speed", "1.5");
        await page.check('[data-voice="2"]');
        await page.selectOption("#engine", "pulse");
        const got = await page.evaluate(() => window.speakerPage.RenderHash({ endSeconds: 6 }));
        const want = Native(["render", "trio", "--format", "raw", "-o", "-", "-q", "--speaker", "flat",
            "--speed", "1.5", "--mute", "2", "--engine", "pulse", "--end-time", "6"]);
        assert.equal(got.samples, want.length / 2);
        assert.equal(got.sha256, Sha256(want));
        await page.close();
    });

    test("a window of the render is that stretch of the whole, and says where the sound ends", async () => {
        const page = await Open();
        await Load(page, "trio");
        const whole = Native(["render", "trio", "--format", "raw", "-o", "-", "-q"]);
        const total = whole.length / 2;
        for (const [from, to] of [[0, 72000], [72000, 150001], [total - 1000, total + 5000], [total + 10, total + 20]]) {
            const got = await page.evaluate((w) => window.speakerPage.RenderHash(w), { fromSample: from, toSample: to });
            const want = whole.subarray(Math.min(from, total) * 2, Math.min(to, total) * 2);
            assert.equal(got.samples, want.length / 2, `${from}..${to}`);
            assert.equal(got.sha256, Sha256(want), `${from}..${to}`);
            assert.equal(got.ended, to > total, `${from}..${to}`);
        }
        await page.close();
    });

    test("the WAV download is the file speaker render writes", async () => {
        const page = await Open();
        await Load(page, "duet");
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#wav")]);
        assert.equal(download.suggestedFilename(), "duet.wav");
        const wav = readFileSync(await download.path());
        assert.equal(wav.toString("latin1", 0, 4), "RIFF");
        assert.equal(wav.toString("latin1", 8, 16), "WAVEfmt ");
        assert.equal(wav.readUInt16LE(22), 1);  // mono
        assert.equal(wav.readUInt32LE(24), SampleRate);
        assert.equal(wav.readUInt16LE(34), 16);
        assert.equal(wav.toString("latin1", 36, 40), "data");
        const want = Native(["render", "duet", "--format", "raw", "-o", "-", "-q"]);
        assert.equal(wav.readUInt32LE(40), want.length);
        assert.equal(Sha256(wav.subarray(44)), Sha256(want));
        Native(["render", "duet", "-o", join(work, "duet.wav"), "-q"]);
        assert.equal(Sha256(wav), Sha256(readFileSync(join(work, "duet.wav"))));
        await page.close();
    });
});

// The MIDI download against `speaker export` of the same text, saved under
// the page's name (the file names the tune by it) in a folder of its own.
describe("MIDI download", () => {
    function NativeMidi(name, text, args = []) {
        const dir = mkdtempSync(join(work, "midi-"));
        writeFileSync(join(dir, name), text);
        Native(["export", name, "-o", "f.mid", "-q", ...args], { cwd: dir });
        return readFileSync(join(dir, "f.mid"));
    }

    async function DownloadMidi(page) {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#midi")]);
        return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    }

    test("each built-in tune's download is the file speaker export writes", async () => {
        const page = await Open();
        for (const name of tunes) {
            await Load(page, name);
            const got = await DownloadMidi(page);
            assert.equal(got.name, `${name}.mid`);
            const want = NativeMidi(`${name}.tune`, await EditorText(page));
            assert.equal(got.bytes.toString("latin1", 0, 4), "MThd", name);
            assert.equal(Sha256(got.bytes), Sha256(want), name);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("with a voice muted, the download holds every voice, as export writes it, and says so", async () => {
        const page = await Open();
        await Load(page, "trio");
        const got = await DownloadMidi(page);
        assert.doesNotMatch(await page.textContent("#status"), /every voice/);
        await page.check('[data-voice="2"]');
        const muted = await DownloadMidi(page);
        assert.equal(Sha256(muted.bytes), Sha256(got.bytes));
        assert.match(await page.textContent("#status"), /it holds every voice, the muted ones too/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("an edited tune at speed 1.5, and none while the tune has errors", async () => {
        const page = await Open();
        const text = "engine pulse\ntick 150\n1: CDEC *G/ uC R\n2: dC RE F#3GAB\n";
        await page.fill("#name", "edited.tune");
        await TypeText(page, "1: C uuuE\n");
        await Settled(page);
        assert.equal(await page.isDisabled("#midi"), true);
        assert.equal(await page.isDisabled("#wav"), true);
        await page.fill("#speed", "1.5");
        await TypeText(page, text);
        await Settled(page);
        assert.equal(await page.isDisabled("#midi"), false);
        const got = await DownloadMidi(page);
        assert.equal(got.name, "edited.mid");
        assert.equal(Sha256(got.bytes), Sha256(NativeMidi("edited.tune", text, ["--speed", "1.5"])));
        // The speed is in the file: at speed 1 it differs.
        assert.notEqual(Sha256(got.bytes), Sha256(NativeMidi("edited.tune", text)));
        // Another engine than the tune's own, as export --engine.
        await page.selectOption("#engine", "wave");
        await Settled(page);
        const wave = await DownloadMidi(page);
        assert.equal(Sha256(wave.bytes), Sha256(NativeMidi("edited.tune", text, ["--speed", "1.5", "--engine", "wave"])));
        assert.notEqual(Sha256(wave.bytes), Sha256(got.bytes));
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// The DOS program, against `speaker export` of the same text (cmp), saved
// under the page's name in a folder of its own.
describe("DOS download", () => {
    function NativeExport(name, text, output, args = []) {
        const dir = mkdtempSync(join(work, "export-"));
        writeFileSync(join(dir, name), text);
        Native(["export", name, "-o", output, "-q", ...args], { cwd: dir });
        return readFileSync(join(dir, output));
    }

    async function DownloadFrom(page, button) {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
        return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    }

    test("each built-in tune's program is the .COM speaker export writes; at another speed, the calibrated one", async () => {
        const page = await Open();
        for (const name of tunes) {
            await Load(page, name);
            const got = await DownloadFrom(page, "#dos");
            assert.equal(got.name, `${name}.com`);
            assert.ok(got.bytes.equals(NativeExport(`${name}.tune`, await EditorText(page), `${name}.com`)), name);
            assert.match(await page.textContent("#status"), new RegExp(`^Wrote ${name}\\.com \\(a \\.COM program of ${got.bytes.length} bytes\\)\\.$`));
        }
        // Another engine, at speed 1.5: export --engine pulse --calibrate --speed 1.5.
        await page.fill("#speed", "1.5");
        await page.selectOption("#engine", "pulse");
        await Settled(page);
        const fast = await DownloadFrom(page, "#dos");
        const want = NativeExport("duet.tune", await EditorText(page), "duet.com", ["--engine", "pulse", "--calibrate", "--speed", "1.5"]);
        assert.ok(fast.bytes.equals(want));
        assert.match(await page.textContent("#status"), /calibrated to speed 1\.5/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a name DOS will not run is saved as given and said so, as export warns", async () => {
        const page = await Open();
        await Load(page, "solo");
        await page.fill("#name", "my solo.tune");
        await Settled(page);
        const got = await DownloadFrom(page, "#dos");
        assert.equal(got.name, "my solo.com");
        const dir = mkdtempSync(join(work, "export-"));
        writeFileSync(join(dir, "my solo.tune"), await EditorText(page));
        const run = spawnSync(speaker, ["export", "my solo.tune", "-o", "my solo.com"], { cwd: dir, encoding: "utf8" });
        assert.ok(got.bytes.equals(readFileSync(join(dir, "my solo.com"))));
        const warning = run.stderr.match(/warning: (DOS will not run .*)$/m)[1];
        assert.ok((await page.textContent("#status")).includes(warning), warning);
        await page.close();
    });
});

// The names downloads are saved as: a tune's name holding a path's separator
// or a sign that file systems refuse is saved under the name reported.
describe("download names", () => {
    test("a name with '/' and other signs is saved under the name the status line reports", async () => {
        for (const [name, saved] of [["songs/trio.tune", "songs_trio"], ['a:b*c?"d<e>f|g\\h.tune', "a_b_c__d_e_f_g_h"], ["..hidden.tune", "hidden"]]) {
            // A page each: the browser holds back a page's downloads after ten.
            const page = await Open();
            await Load(page, "trio");
            await page.fill("#name", name);
            await Settled(page);
            for (const [button, extension] of [["#wav", ".wav"], ["#midi", ".mid"], ["#dos", ".com"], ["#png", ".png"], ["#svg", ".svg"]]) {
                const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
                assert.equal(download.suggestedFilename(), saved + extension, `${name} ${button}`);
                const status = await page.textContent("#status");
                assert.ok(status.startsWith(`Wrote ${download.suggestedFilename()} (`), `${name} ${button}: ${status}`);
            }
            assert.deepEqual(page.problems, []);
            await page.close();
        }
    });
});

// The piano roll as pictures: the canvas as PNG, and the same drawing as SVG.
describe("piano roll pictures", () => {
    test("the PNG is the canvas; the SVG parses and holds one shape per note, in its voice's colour", async () => {
        const page = await Open();
        await page.fill("#name", "notes.tune");
        await TypeText(page, "engine pulse\ntick 120\n1: CC*D E\n2: dC*C R\n3: ddG ddA\n");
        await Settled(page);
        const canvas = await page.evaluate(() => ({ width: document.getElementById("roll").width, height: document.getElementById("roll").height }));
        const [png] = await Promise.all([page.waitForEvent("download"), page.click("#png")]);
        assert.equal(png.suggestedFilename(), "notes.png");
        const pngPath = await png.path();
        const bytes = readFileSync(pngPath);
        assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])));
        assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
        assert.deepEqual({ width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) }, canvas);
        // An independent reader takes it whole.
        const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", pngPath], { encoding: "utf8" }));
        assert.equal(probe.streams[0].codec_name, "png");
        assert.equal(probe.streams[0].width, canvas.width);

        const [svg] = await Promise.all([page.waitForEvent("download"), page.click("#svg")]);
        assert.equal(svg.suggestedFilename(), "notes.svg");
        // Python's XML parser: the notes, with their voices, pitches and colours.
        const read = execFileSync("python3", ["-c", `
import sys, json, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = "{http://www.w3.org/2000/svg}"
assert root.tag == ns + "svg", root.tag
notes = [(int(r.get("data-voice")), int(r.get("data-pitch")), r.get("fill")) for r in root.iter(ns + "rect") if r.get("class") == "note"]
print(json.dumps({"width": root.get("width"), "notes": notes}))
`, await svg.path()], { encoding: "utf8" });
        const got = JSON.parse(read);
        const analysis = await page.evaluate(() => [...window.speakerPage.analyzed().analysis.notes]);
        const want = [];
        for (let i = 0; i < analysis.length; i += 4) want.push([analysis[i], analysis[i + 1]]);
        assert.deepEqual(got.notes.map(([v, p]) => [v, p]), want);
        const colours = { 1: "#1f5fa8", 2: "#c2571a", 3: "#2e7d32" };
        for (const [v, , fill] of got.notes) assert.equal(fill, colours[v]);
        assert.equal(Number(got.width), await page.evaluate(() => document.getElementById("roll").clientWidth));
        assert.match(await page.textContent("#status"), /^Wrote notes\.svg \(the piano roll as shown, 8 notes\)\.$/);
        // A muted voice is drawn muted in both.
        await page.check('[data-voice="2"]');
        const muted = await page.evaluate(() => window.speakerPage.RollSvg());
        assert.equal((muted.match(/class="note" data-voice="2"[^>]*fill="#cfcdc4"/g) ?? []).length, 2);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// Files brought to the page become the tune `speaker import` makes of them,
// byte for byte, with its warnings in the status line.
describe("imports", () => {
    const files = {
        "tetris.rtttl": "Tetris:d=4,o=5,b=160:e6,8b,8c6,8d6,16e6,16d6,8c6,8b,a,8a,8c6,e6,8d6,8c6,b,8b,8c6,d6,e6,c6,a,2a\n",
        "scale.abc": "X:1\nT:Scale\nM:4/4\nL:1/8\nQ:1/4=120\nK:G\nGABc defg|c''4 z4|]\n",
        "tune.bas": '10 PLAY "T120 O3 L8 CDEFGAB O4 C"\n20 PLAY "O1 C P4 O6 B"\n',
    };

    // `speaker import NAME` in a folder holding the file: {tune, warnings
    // (their first lines, as the page shows them), error}.
    function NativeImport(name, bytes) {
        const dir = mkdtempSync(join(work, "import-"));
        writeFileSync(join(dir, name), bytes);
        const run = spawnSync(speaker, ["import", name], { cwd: dir, encoding: "utf8" });
        const said = run.stderr.split("\n").filter((l) => l.startsWith(`${name}:`) || l.startsWith("speaker: "));
        return { status: run.status, tune: run.stdout, warnings: said.filter((l) => / warning: /.test(l)), said };
    }

    async function Choose(page, name, bytes) {
        await page.setInputFiles("#import", { name, mimeType: "application/octet-stream", buffer: Buffer.from(bytes) });
    }

    // A drop of the file on the page, as a file manager's drag gives it.
    async function Drop(page, name, bytes) {
        await page.evaluate(({ name, data }) => {
            const transfer = new DataTransfer();
            transfer.items.add(new File([new Uint8Array(data)], name));
            const target = document.querySelector("main");
            for (const type of ["dragenter", "dragover", "drop"])
                target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }, { name, data: [...Buffer.from(bytes)] });
    }

    async function Imported(page, name) {
        await page.waitForFunction((n) => window.speakerPage.analyzed().name === n, name);
        await Settled(page);
    }

    test("a MIDI file, ABC, a ringtone and a BASIC program, chosen or dropped, are speaker import's tunes", async () => {
        const page = await Open();
        await Load(page, "solo");
        const midi = Native(["export", "trio", "-o", "-", "--format", "midi", "-q"]);
        const cases = [["trio.mid", midi], ...Object.entries(files)];
        for (const [i, [name, bytes]] of cases.entries()) {
            const want = NativeImport(name, bytes);
            assert.equal(want.status, 0, name);
            const tuneName = name.replace(/\.[^.]*$/, ".tune");
            // Chosen and dropped in turn.
            if (i % 2 === 0) await Choose(page, name, bytes);
            else await Drop(page, name, bytes);
            await Imported(page, tuneName);
            assert.equal(await EditorText(page), want.tune, name);
            assert.equal(await page.inputValue("#name"), tuneName);
            const status = await page.textContent("#status");
            assert.match(status, new RegExp(`^Imported ${name.replace(".", "\\.")} \\(`), status);
            assert.deepEqual(status.split("\n").slice(1), want.warnings, name);
            const analysis = await page.evaluate(() => window.speakerPage.analyzed().analysis);
            assert.equal(analysis.errors, 0, name);
        }
        // tune.bas warns of a note moved: the status says it as import does.
        assert.match(await page.textContent("#status"), /tune\.bas:2:21: warning: B of octave 5 is above/);
        // Each import replaced the one before; Undo brings back the last but one.
        await page.click("#undo");
        await page.waitForFunction(() => window.speakerPage.analyzed().name === "scale.tune");
        assert.equal(await EditorText(page), NativeImport("scale.abc", files["scale.abc"]).tune);
        // The same file chosen twice imports twice.
        await Choose(page, "tune.bas", files["tune.bas"]);
        await Imported(page, "tune.tune");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a garbage or hostile file says why in one line, as import does, and the text stays", async () => {
        const page = await Open();
        await Load(page, "duet");
        const text = await EditorText(page);
        const random = Buffer.alloc(4096);
        for (let i = 0; i < random.length; ++i) random[i] = (i * 2654435761) >>> 24;
        const cases = [
            ["noise.mid", random],
            ["cut.mid", Buffer.from("MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xe0MTrk\xff\xff\xff\xff", "latin1")],
            ["bad.rtttl", "bad:d=4,o=5,b=160:e6,zz,8b,qq\n"],
            ["binary.abc", Buffer.from([0x58, 0x3a, 0x31, 0x0a, 0x00, 0x01, 0x02])],
            ["empty.bas", ""],
        ];
        for (const [i, [name, bytes]] of cases.entries()) {
            const want = NativeImport(name, bytes);
            assert.notEqual(want.status, 0, name);
            const before = await page.textContent("#status");
            if (i % 2 === 0) await Choose(page, name, bytes);
            else await Drop(page, name, bytes);
            await page.waitForFunction((b) => document.getElementById("status").textContent !== b, before);
            const status = await page.textContent("#status");
            assert.ok(!status.includes("\n"), `${name}: ${status}`);
            // Import's last word, without its "speaker: "; a text with errors
            // gives its first error's line and the count.
            const last = want.said.at(-1).replace(/^speaker: /, "");
            if (want.said.length === 1) assert.equal(status, last, name);
            else assert.equal(status, `${want.said[0]} (${last})`, name);
            assert.equal(await EditorText(page), text, name);
            assert.equal(await page.inputValue("#name"), "duet.tune", name);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// Broken and odd tunes: the page's report is `speaker check`'s, word for word.
const broken = [
    ["too-high.tune", "engine pulse\ntick 120\n1: CDEC uuE\n"],
    ["unknown.tune", "1: C Q D\n2: x\n"],
    ["directives.tune", "tick 0\nengine organ\ntempo 3\n1: C\n"],
    ["repeat.tune", "repeat 2\n  1: CDE\n"],
    ["end.tune", "1: C\nend\nrepeat 1000\n1: D\nend\n"],
    ["warnings.tune", "1: Cb\ntick 100\ntick 120\n1: CCCC\n2: C\n"],
    ["utf8.tune", "# é\n1: CDé E\n"],
    ["divide.tune", "1: C/0 D*0 E3\n"],
    ["voice.tune", "4: C\n1:C\n0: D\n"],
    ["empty.tune", ""],
    ["many-errors.tune", Array.from({ length: 120 }, () => "1: Q\n").join("")],
    ["many-warnings.tune", `1: ${"Cb".repeat(130)}\n`],
    ["repeated.tune", "repeat 3\n  1: uuuC\nend\n"],
    ["truncated.tune", "engine pulse\ntick 100\n1: /9C/9D/9E\n"],
    ["wrapped.tune", "engine wave\ntick 40000\n1: C*C\n"],
];

describe("diagnostics", () => {
    test("equal speaker check for each broken tune, in place as the text is typed", async () => {
        const page = await Open();
        for (const [name, text] of broken) {
            writeFileSync(join(work, name), text);
            const run = spawnSync(speaker, ["check", name], { cwd: work, encoding: "utf8" });
            // Check's count line closes its report; the page counts in its summary.
            const said = (run.stdout + run.stderr).split(/(?<=\n)/);
            const count = said.pop();
            const want = said.join("");
            await page.fill("#name", name);
            await TypeText(page, text);
            await Settled(page);
            // Every problem's block, those folded under a count too.
            const got = await page.$$eval("#diagnostics .problem", (blocks) => blocks.map((b) => b.textContent).join(""));
            assert.equal(got, want, name);
            const summary = (await page.textContent("#summary")).toLowerCase();
            assert.ok(count.startsWith(`speaker: ${name}: `), count);
            assert.ok(summary.startsWith(count.slice(`speaker: ${name}: `.length, -1)), `${name}: ${summary}`);
            const analysis = await page.evaluate(() => window.speakerPage.analyzed().analysis);
            const errors = analysis.problems.filter((p) => p.severity === "error");
            // The marks in the editor: an error's underline (a point where
            // there is no character to underline), and its mark in the gutter.
            if (errors.length > 0) {
                assert.ok(await page.locator(".cm-lintRange-error, .cm-lintPoint-error").count() > 0, name);
                assert.ok(await page.locator(".cm-lint-marker-error").count() > 0, name);
            }
            assert.equal(run.status, analysis.errors > 0 ? 1 : 0, name);
            assert.equal(await page.isDisabled("#play"), analysis.errors > 0, name);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("the engine chosen", () => {
    test("the warnings of notes played far from their length are those of the Engine chosen, as info --engine says them", async () => {
        const page = await Open();
        // PulseSynth plays the third note's tick length of 0 as 65536; WaveSynth as its shortest chord.
        const name = "played.tune", text = "engine pulse\ntick 100\n1: /9C/9D/9E\n";
        writeFileSync(join(work, name), text);
        await page.fill("#name", name);
        await TypeText(page, text);
        for (const engine of ["wave", "pulse", ""]) {
            await page.selectOption("#engine", engine);
            await page.waitForFunction((e) => (window.speakerPage.analyzed().analysis?.engine ?? "") === (e || "pulse"), engine);
            const run = spawnSync(speaker, ["info", name, ...(engine ? ["--engine", engine] : [])], { cwd: work, encoding: "utf8" });
            const got = await page.$$eval("#diagnostics .problem", (blocks) => blocks.map((b) => b.textContent).join(""));
            assert.equal(got, run.stderr, engine);
            assert.equal(got.includes("PulseSynth plays it as 65536 ticks"), engine !== "wave", engine);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("a tune with errors", () => {
    // The roll's pixels in full colour and in dimmed colour (any hue well
    // off grey, against the roll's near-white).
    const Colours = (page) => page.evaluate(() => {
        const c = document.getElementById("roll");
        const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let full = 0, dim = 0;
        for (let i = 0; i < data.length; i += 4) {
            const spread = Math.max(data[i], data[i + 1], data[i + 2]) - Math.min(data[i], data[i + 1], data[i + 2]);
            if (spread > 60) ++full;
            else if (spread > 20) ++dim;
        }
        return { full, dim };
    });

    test("one stray octave mark reads as one problem, and the roll keeps the last good version, dimmed", async () => {
        const page = await Open();
        await Load(page, "trio");
        const good = await Colours(page);
        assert.ok(good.full > 1000, JSON.stringify(good));
        assert.equal(await page.isHidden("#rollnote"), true);
        // Typed into the first row of voice 1: every later note of the voice is too high.
        const text = await EditorText(page);
        const at = text.indexOf("1: CCC") + 6;
        await ClickAt(page, at);
        await page.keyboard.type(" uuu");
        await Settled(page);
        const analysis = await page.evaluate(() => window.speakerPage.analyzed().analysis);
        assert.ok(analysis.errors > 40, `${analysis.errors} errors`);
        // Shown: the first error and a count, then the reader's last word.
        const shown = await page.$$eval("#diagnostics .problem", (blocks) => blocks.filter((b) => b.checkVisibility()).map((b) => b.textContent));
        assert.equal(shown.length, 2, shown.join(""));
        // The first note after the marks is the first too high.
        assert.match(shown[0], /:13:19: error: C of octave 6 .* is too high/);
        assert.match(shown[1], /too many errors/);
        const high = analysis.problems.filter((p) => / is too high/.test(p.message)).length;
        assert.equal(high, analysis.problems.length - 1);
        assert.match(await page.textContent("#diagnostics summary"), new RegExp(`^and ${high - 1} more like it \\(lines 13 to `));
        // In the text too: the first is underlined as an error, the rest
        // that follow from it faintly, and the first's words on hover say so.
        assert.ok(await page.locator(".cm-lintRange-hint").count() >= 10);
        assert.ok(await page.locator(".cm-lintRange-error").count() <= 2);
        await page.hover(".cm-lintRange-error >> nth=0");
        const words = await page.locator(".cm-tooltip-lint").textContent();
        assert.match(words, /^error: C of octave 6 .* is too high/);
        assert.match(words, new RegExp(`and ${high - 1} more like it \\(lines 13 to `));
        // The roll: trio's notes as they were, dimmed, and why beside it.
        const stale = await Colours(page);
        assert.equal(stale.full, 0, JSON.stringify(stale));
        assert.ok(stale.dim > 1000, JSON.stringify(stale));
        assert.match(await page.textContent("#rollnote"), /last version without errors\. 13:19: C of octave 6/);
        // The note's error puts the cursor on it.
        await page.click("#rollnote button");
        assert.equal((await Selection(page)).anchor, at + 10);  // " uuu  *3/2" and then the C
        // Mended, the roll is live again.
        await TypeText(page, text);
        await Settled(page);
        assert.equal(await page.isHidden("#rollnote"), true);
        assert.ok((await Colours(page)).full > 1000);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("piano roll", () => {
    test("holds the notes as written: two of one pitch in a row stay two, each timed by its chords", async () => {
        const page = await Open();
        await page.fill("#name", "notes.tune");
        await TypeText(page, "engine pulse\ntick 120\n1: CC*D\n2: dC*C\n");
        await Settled(page);
        const a = await page.evaluate(() => {
            const { analysis } = window.speakerPage.analyzed();
            return { notes: [...analysis.notes], total: analysis.totalSeconds * analysis.samplesPerSecond };
        });
        const rows = [];
        for (let i = 0; i < a.notes.length; i += 4) rows.push(a.notes.slice(i, i + 4));
        // Voice 1: C, C, then D twice as long; voice 2: C below, held twice as long.
        assert.deepEqual(rows.map(([v, p]) => [v, p]), [[1, 49], [1, 49], [1, 51], [2, 37], [2, 37]]);
        const [c1, c2, d] = rows;
        assert.equal(c1[2], 0);
        assert.equal(c2[2], c1[3]);
        assert.equal(d[2], c1[3] * 2);
        assert.equal(d[3], c1[3] * 2);
        assert.equal(d[2] + d[3], a.total);
        await page.close();
    });
});

describe("the editor", () => {
    // The innermost element holding exactly `text` in the editor's rows, and its style.
    const StyleOf = (page, text) => page.evaluate((t) => {
        const found = [...document.querySelectorAll("#editor .cm-line *")].find((e) => e.children.length === 0 && e.textContent === t);
        if (!found) return null;
        const style = getComputedStyle(found);
        return { color: style.color, italic: style.fontStyle === "italic" };
    }, text);

    test("numbers its rows and colours the notation by kind", async () => {
        const page = await Open();
        await TypeText(page, "engine pulse\ntick 120\n# a comment\n1: C#u*3R x\n2: dE/\n");
        await Settled(page);
        const numbers = await page.$$eval("#editor .cm-lineNumbers .cm-gutterElement",
            (cells) => cells.filter((c) => c.checkVisibility({ visibilityProperty: true })).map((c) => c.textContent));
        assert.deepEqual(numbers, ["1", "2", "3", "4", "5", "6"]);
        const ink = "rgb(29, 29, 27)", length = "rgb(128, 80, 10)", soft = "rgb(107, 106, 100)";
        for (const [text, color, italic = false] of [
            ["engine", "rgb(106, 61, 154)"], ["tick", "rgb(106, 61, 154)"], ["120", length],
            ["# a comment", soft, true],
            ["1: ", "rgb(31, 95, 168)"], ["2: ", "rgb(160, 70, 26)"],
            ["C#", ink], ["u", "rgb(123, 31, 162)"], ["*3", length], ["R", soft], ["x", "rgb(198, 40, 40)"],
            ["d", "rgb(123, 31, 162)"], ["E", ink], ["/", length],
        ]) assert.deepEqual(await StyleOf(page, text), { color, italic }, text);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("keys typed in a burst are read once, after the burst", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+End");
        const before = await page.evaluate(() => window.speakerPage.readings());
        await page.keyboard.type("1: CDEC CDEC EFG EFG");
        await Settled(page);
        const readings = await page.evaluate((n) => window.speakerPage.readings() - n, before);
        assert.ok(readings >= 1 && readings <= 5, `${readings} readings of 20 keys`);
        await page.close();
    });

    test("Ctrl+F finds in the whole text, the rows not drawn too", async () => {
        const page = await Open();
        // A thousand rows: the editor draws only those in view and near it.
        const rows = Array.from({ length: 1000 }, (_, i) => (i === 900 ? "1: CDEF uGAB\n" : "1: CDEC\n")).join("");
        await TypeText(page, rows);
        await page.keyboard.press("Control+Home");
        await page.keyboard.press("Control+f");
        await page.keyboard.type("uGAB");
        await page.keyboard.press("Enter");
        const at = rows.indexOf("uGAB");
        assert.deepEqual(await Selection(page), { anchor: at, head: at + 4 });
        // The row found is drawn and in view.
        assert.equal(await page.locator("#editor .cm-line", { hasText: "1: CDEF uGAB" }).count(), 1);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("the page carries the licenses of the packages its script bundles", async () => {
        const page = await Open();
        const script = await (await page.request.get(`${origin}/app.js`)).text();
        assert.match(script.split("\n")[0], /licenses\.txt/);
        const licenses = await (await page.request.get(`${origin}/licenses.txt`)).text();
        for (const name of ["@codemirror/view", "@codemirror/state", "@codemirror/lint", "@lezer/highlight"])
            assert.match(licenses, new RegExp(`^${name} \\d+\\.\\d+\\.\\d+$`, "m"), name);
        assert.match(licenses, /Permission is hereby granted, free of charge/);
        await page.close();
    });

    test("a problem is underlined at its column, marked in the gutter, its words show on hover, and F8 goes to it", async () => {
        const page = await Open();
        await TypeText(page, "tick 120\n1: CDEC uuE\n");
        await Settled(page);
        const underlined = page.locator(".cm-lintRange-error");
        assert.equal(await underlined.count(), 1);
        assert.equal(await underlined.textContent(), "E");
        assert.equal(await page.locator(".cm-lint-marker-error").count(), 1);
        await underlined.hover();
        assert.match(await page.locator(".cm-tooltip-lint").textContent(), /^error: E of octave 6 \(pitch 77\) is too high: /);
        // F8 goes to it from the keyboard, and the row's problem is said under the editor.
        await page.keyboard.press("Control+Home");
        await page.keyboard.press("F8");
        const at = "tick 120\n1: CDEC uu".length;
        assert.deepEqual(await Selection(page), { anchor: at, head: at + 1 });
        assert.match(await page.textContent("#here"), /^2:11: error: E of octave 6/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    // Voice 1: C, D, C on row 4; voice 2: E on row 6, played twice.
    const text = "engine pulse\ntick 300\n# a comment\n1: C *D C\nrepeat 2\n2: E R\nend\n";
    // Dark pixels in the roll: its frames round notes, and its key's words.
    const Dark = (page) => page.evaluate(() => {
        const c = document.getElementById("roll");
        const data = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let dark = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i] < 60 && data[i + 1] < 60 && data[i + 2] < 60) ++dark;
        return dark;
    });

    test("the note under the cursor is framed in the roll, and a click on a note in the roll puts the cursor on its letter", async () => {
        const page = await Open();
        await TypeText(page, text);
        await Settled(page);
        const Marks = () => page.evaluate(() => window.speakerPage.rollMarks());
        const unframed = await Dark(page);
        // On the D's letter, and just after it: the D. Both E's of the repeat.
        // Before a row's first note, none.
        for (const [at, notes] of [[text.indexOf("*D") + 1, [1]], [text.indexOf("*D") + 2, [1]],
            [text.indexOf("E R"), [3, 4]], [text.indexOf("1: C"), []], [text.indexOf("# a"), []]]) {
            await ClickAt(page, at);
            assert.deepEqual(await Marks(), notes, `at ${at}`);
        }
        await ClickAt(page, text.indexOf("*D") + 1);
        assert.ok(await Dark(page) > unframed + 20, "the frame is drawn");
        // The third note, voice 1's second C: the cursor goes to its letter
        // (the clock to the click, as anywhere on the roll), and the roll frames it.
        const spot = await page.evaluate(() => window.speakerPage.NoteOnPage(2));
        await page.mouse.click(spot.x, spot.y);
        const c = text.indexOf("D C") + 2;
        assert.deepEqual(await Selection(page), { anchor: c, head: c + 1 });
        assert.deepEqual(await Marks(), [2]);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("the sounding notes in the editor", () => {
    // A comment and directives before the notes, and a repeat: the marks
    // must land on the letters as written, once per voice.
    const text = "engine pulse\ntick 300\n# a comment\n1: C *D C\nrepeat 2\n2: E R\nend\n";

    // The editor's sounding marks, placed by where they sit in its text.
    const Marks = (page) => page.evaluate(() => {
        const view = window.speakerPage.editor();
        return [...document.querySelectorAll("#editor .cm-sounding")].map((m) => {
            const at = view.posAtDOM(m);
            const line = view.state.doc.lineAt(at);
            return { voice: Number(m.className.match(/\bv(\d)\b/)[1]), line: line.number, column: at - line.from + 1, text: m.textContent };
        });
    });
    // Where each voice's note at `seconds` is written, from the analysis.
    const Expected = (a, seconds) => {
        const out = [];
        for (let i = 0; i < a.notes.length; i += 4) {
            const t0 = a.notes[i + 2] / a.perSecond, t1 = (a.notes[i + 2] + a.notes[i + 3]) / a.perSecond;
            if (seconds >= t0 && seconds < t1)
                out.push({ voice: a.notes[i], line: a.sources[i / 2], column: a.sources[i / 2 + 1] });
        }
        return out;
    };
    const Letter = (at) => text.split("\n")[at.line - 1][at.column - 1];

    async function Analysis(page) {
        await page.fill("#name", "sounding.tune");
        await TypeText(page, text);
        await Settled(page);
        return page.evaluate(() => {
            const { analysis } = window.speakerPage.analyzed();
            return { notes: [...analysis.notes], sources: [...analysis.sources], perSecond: analysis.samplesPerSecond };
        });
    }

    test("each note's source is its letter, a repeated row mapping back to its line", async () => {
        const page = await Open();
        const a = await Analysis(page);
        // Voice 1: C, D, C on line 4; voice 2: E on line 6, played twice (the rests are no notes).
        assert.deepEqual(a.sources, [4, 4, 4, 7, 4, 9, 6, 4, 6, 4]);
        // At the middle of each note, the marks are the letters of the notes sounding then.
        for (let i = 0; i < a.notes.length; i += 4) {
            const seconds = (a.notes[i + 2] + a.notes[i + 3] / 2) / a.perSecond;
            await page.evaluate((s) => window.speakerPage.ShowSounding(s), seconds);
            const expected = Expected(a, seconds).map((e) => ({ ...e, text: Letter(e) }));
            assert.ok(expected.length > 0);
            assert.deepEqual(await Marks(page), expected, `at ${seconds} s`);
        }
        await page.evaluate(() => window.speakerPage.ShowSounding(null));
        assert.deepEqual(await Marks(page), []);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("while playing, the marks follow the playhead; Pause clears them", async () => {
        const page = await Open();
        const a = await Analysis(page);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0.3, null, { timeout: 15000 });
        // The marks are drawn at the last frame: they show the notes of a
        // moment a little before the clock read after them.
        const shown = await Marks(page);
        const seconds = await page.evaluate(() => window.speakerPage.playing().seconds);
        assert.ok(shown.length > 0, `marks at ${seconds} s`);
        const candidates = [0, 0.05, 0.1, 0.2].map((back) => JSON.stringify(Expected(a, seconds - back)));
        assert.ok(candidates.includes(JSON.stringify(shown.map(({ voice, line, column }) => ({ voice, line, column })))),
            `${JSON.stringify(shown)} at ${seconds} s`);
        for (const m of shown) assert.equal(m.text, Letter(m));
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.deepEqual(await Marks(page), []);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("the sounding letter is kept in view while playing", async () => {
        const page = await Open();
        await Load(page, "solo");
        // Ninety seconds in, by the roll's keys: solo's rows there are far below the editor's first screen.
        await page.focus("#roll");
        for (let i = 0; i < 9; ++i) await page.keyboard.press("Shift+ArrowRight");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => window.speakerPage.playing()?.playedSeconds > 90.2, null, { timeout: 15000 });
        await page.waitForSelector("#editor .cm-sounding");
        const seen = await page.evaluate(() => {
            const scroller = document.querySelector("#editor .cm-scroller").getBoundingClientRect();
            const mark = document.querySelector("#editor .cm-sounding").getBoundingClientRect();
            const view = window.speakerPage.editor();
            return { inside: mark.top >= scroller.top && mark.bottom <= scroller.bottom, line: view.state.doc.lineAt(view.posAtDOM(document.querySelector("#editor .cm-sounding"))).number };
        });
        assert.ok(seen.line > 30, `row ${seen.line}`);
        assert.equal(seen.inside, true);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// What the user sees of the tune and every setting, as the page shows them.
const Shown = (page) => page.evaluate(() => ({
    name: document.getElementById("name").value,
    text: window.speakerPage.text(),
    model: document.getElementById("model").value,
    speed: document.getElementById("speed").value,
    engine: document.getElementById("engine").value,
    mute: [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice)),
}));

// Sets the page's tune and settings as a user does.
async function Compose(page, { name, text, model, speed, engine, mute }) {
    await page.fill("#name", name);
    await TypeText(page, text);
    await page.selectOption("#model", model);
    await page.fill("#speed", speed);
    await page.selectOption("#engine", engine);
    for (const v of [1, 2, 3]) await page.setChecked(`[data-voice="${v}"]`, mute.includes(v));
    await page.press("#speed", "Tab");  // the speed field's change
    await Settled(page);
}

async function Reload(page) {
    await page.reload();
    await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
    await Settled(page);
}

const mine = {
    name: "mine.tune", text: "engine pulse\ntick 150\n1: CDEC *G/ uC R\n2: dC RE F#3GAB\n",
    model: "flat", speed: "1.5", engine: "wave", mute: [2],
};

describe("the work kept", () => {
    test("the tune and settings survive a reload; a built-in loaded over them comes back by Undo or the editor's Ctrl+Z", async () => {
        const page = await Open();
        await Compose(page, mine);
        await Reload(page);
        assert.deepEqual(await Shown(page), mine);
        // Loading trio replaces the text (the settings stay); Undo brings it back.
        await Load(page, "trio");
        assert.equal((await Shown(page)).name, "trio.tune");
        assert.equal(await page.isVisible("#undo"), true);
        await page.click("#undo");
        await Settled(page);
        assert.deepEqual(await Shown(page), mine);
        assert.equal(await page.isVisible("#undo"), false);
        // So does Ctrl+Z in the editor right after a load, name and all;
        // Ctrl+Shift+Z loads it again.
        await Load(page, "duet");
        const duet = await EditorText(page);
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+z");
        await Settled(page);
        assert.deepEqual(await Shown(page), mine);
        assert.match(await page.textContent("#status"), /^Brought back mine\.tune\./);
        await page.keyboard.press("Control+Shift+z");
        await Settled(page);
        assert.deepEqual(await Shown(page), { ...mine, name: "duet.tune", text: duet });
        // An edit after the load: no Undo offered; Ctrl+Z takes back the
        // edit, and then the load.
        await page.keyboard.press("Control+End");
        await page.keyboard.type("CD");
        await Settled(page);
        assert.equal(await EditorText(page), `${duet}CD`);
        assert.equal(await page.isVisible("#undo"), false);
        await page.keyboard.press("Control+z");
        await Settled(page);
        assert.equal(await EditorText(page), duet);
        await page.keyboard.press("Control+z");
        await Settled(page);
        assert.deepEqual(await Shown(page), mine);
        // What Undo brought back is what the next visit finds.
        await Reload(page);
        assert.deepEqual(await Shown(page), mine);
        // A built-in over an untouched built-in is no loss: nothing to undo.
        await Load(page, "trio");
        await Load(page, "solo");
        assert.equal(await page.isVisible("#undo"), false);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("two tabs at once: a reload brings back each tab's own tune, and the next visit the one saved last", async () => {
        const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
        const problems = [];
        const Tab = async () => {
            const page = await context.newPage();
            page.on("pageerror", (e) => problems.push(e.message));
            page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
            await page.goto(`${origin}/`);
            await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
            return page;
        };
        const first = await Tab();
        await Compose(first, mine);
        const second = await Tab();  // opens with the work saved last
        assert.deepEqual(await Shown(second), mine);
        const theirs = { ...mine, name: "theirs.tune", text: "1: GGGG\n", mute: [] };
        await Compose(second, theirs);
        await Reload(first);
        assert.deepEqual(await Shown(first), mine);
        await Reload(second);
        assert.deepEqual(await Shown(second), theirs);
        await first.close();
        await second.close();
        // A new tab of the same browser: the work saved last.
        const third = await Tab();
        await Settled(third);
        assert.deepEqual(await Shown(third), theirs);
        assert.deepEqual(problems, []);
        await context.close();
    });

    test("a reload puts the clock, the loop and the editor's cursor back where they were", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.check("#loop");
        await page.focus("#roll");
        for (let i = 0; i < 3; ++i) await page.keyboard.press("Shift+ArrowRight");
        await page.keyboard.press("[");
        await page.keyboard.press("Shift+ArrowRight");
        await page.keyboard.press("]");
        await page.keyboard.press("ArrowLeft");
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+End");
        const Where = () => page.evaluate(() => ({
            clock: document.getElementById("clock").textContent, loop: document.getElementById("loop").checked,
            section: document.getElementById("loop-range").textContent, cursor: window.speakerPage.editor().state.selection.main.head,
        }));
        const before = await Where();
        assert.deepEqual({ ...before, cursor: before.cursor > 1000 }, { clock: "0:39.0 / 1:24.7", loop: true, section: "0:30.0 to 0:40.0", cursor: true });
        await Reload(page);
        assert.deepEqual(await Where(), before);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("the address holds no link older than the text", async () => {
        const page = await Open();
        await Load(page, "duet");
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+End");
        await page.keyboard.type("C");
        assert.equal(await page.evaluate(() => location.hash), "");
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
        await page.check('[data-voice="1"]');
        assert.equal(await page.evaluate(() => location.hash), "");
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
        await Load(page, "trio");
        assert.equal(await page.evaluate(() => location.hash), "");
        await page.close();
    });
});

// The help is the notation's quick reference; each of its examples loads
// into the editor and reads as `speaker check` reads it, without a problem.
describe("the help", () => {
    test("says what the page is, and each example loads, reads without problems natively and in the page", async () => {
        const page = await Open();
        const help = page.locator("#help");
        assert.match(await help.locator("p").first().textContent(), /^This page plays tunes for the PC speaker/);
        // The reference of the notation itself, not the command line's manual.
        for (const topic of ["Voices", "Notes and rests", "Octaves", "Lengths", "Repeats", "Comments"])
            assert.equal(await help.getByRole("heading", { name: topic, exact: true }).count(), 1, topic);
        assert.doesNotMatch(await help.textContent(), /speaker score|standard input/);
        const examples = await help.locator(".example").evaluateAll((all) => all.map((e) => e.querySelector("pre").textContent));
        assert.ok(examples.length >= 6, `${examples.length} examples`);
        for (const [i, shown] of examples.entries()) {
            await help.getByRole("button", { name: "Try it" }).nth(i).click();
            await Settled(page);
            const text = await EditorText(page);
            assert.equal(text, `${shown}\n`, `example ${i}`);
            const name = await page.inputValue("#name");
            assert.match(await page.textContent("#status"), new RegExp(`^Loaded the example ${name.replace(".tune", "")}\\.`));
            const analysis = await page.evaluate(() => window.speakerPage.analyzed().analysis);
            assert.deepEqual(analysis.problems, [], name);
            assert.ok(analysis.notes.length > 0, name);
            writeFileSync(join(work, name), text);
            const run = spawnSync(speaker, ["check", name], { cwd: work, encoding: "utf8" });
            assert.equal(run.status, 0, run.stdout + run.stderr);
            assert.equal(run.stdout + run.stderr, `speaker: ${name}: no problems\n`);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("an example loaded over your own tune comes back by Undo, and by Ctrl+Z in the editor", async () => {
        const page = await Open();
        await page.fill("#name", "mine.tune");
        await TypeText(page, "1: CDEC\n");
        await Settled(page);
        await page.locator("#help").getByRole("button", { name: "Try it: the octaves example" }).click();
        await Settled(page);
        assert.equal(await page.inputValue("#name"), "octaves.tune");
        assert.match(await page.textContent("#status"), /Your own tune was replaced\./);
        await page.click("#undo");
        await Settled(page);
        assert.equal(await EditorText(page), "1: CDEC\n");
        assert.equal(await page.inputValue("#name"), "mine.tune");
        // So does Ctrl+Z in the editor, the name with it.
        await page.locator("#help").getByRole("button", { name: "Try it: the repeat example" }).click();
        await Settled(page);
        assert.match(await EditorText(page), /^tick 150\n/);
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+z");
        await Settled(page);
        assert.equal(await EditorText(page), "1: CDEC\n");
        assert.equal(await page.inputValue("#name"), "mine.tune");
        // One example over another is no loss: nothing to undo.
        await page.locator("#help").getByRole("button", { name: "Try it: the voices example" }).click();
        await page.locator("#help").getByRole("button", { name: "Try it: the lengths example" }).click();
        assert.equal(await page.isVisible("#undo"), false);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// Where things sit on a laptop's screen and on a phone's.
describe("layout", () => {
    // The rectangles of the page's parts, and how wide the page is against its window.
    const Boxes = (page) => page.evaluate(() => {
        const box = (s) => {
            const r = document.querySelector(s).getBoundingClientRect();
            return { top: r.top, bottom: r.bottom, left: r.left, right: r.right };
        };
        return {
            editor: box(".editor"), roll: box("#roll"), help: box(".help"), diagnostics: box("#diagnostics"),
            scrollWidth: document.documentElement.scrollWidth, width: document.documentElement.clientWidth,
            height: window.innerHeight,
        };
    });

    test("at 1366x850 the roll shows at least 250 px above the fold, beside the help, with errors listed too", async () => {
        const page = await Open();
        await page.setViewportSize({ width: 1366, height: 850 });
        await Load(page, "trio");
        let b = await Boxes(page);
        assert.ok(Math.min(b.roll.bottom, b.height) - b.roll.top >= 250, JSON.stringify(b.roll));
        assert.ok(b.editor.bottom <= b.roll.top && b.help.right > b.editor.right, JSON.stringify(b));
        // A hundred errors listed under the editor leave the roll where it is.
        const text = await EditorText(page);
        await TypeText(page, text.replace("1: CCC", "1: CCC uuu"));
        await Settled(page);
        await page.click("#diagnostics summary");
        b = await Boxes(page);
        assert.ok(Math.min(b.roll.bottom, b.height) - b.roll.top >= 250, JSON.stringify(b.roll));
        assert.ok(b.editor.bottom - b.editor.top >= 150, JSON.stringify(b.editor));
        assert.equal(b.scrollWidth, b.width);
        await page.close();
    });

    test("at 390x844 the editor and the roll come first, and long problems wrap inside the page", async () => {
        const page = await Open();
        await page.setViewportSize({ width: 390, height: 844 });
        await Load(page, "trio");
        // The header's downloads keep to one row: most of the roll is on the first screen.
        const first = await Boxes(page);
        assert.ok(Math.min(first.roll.bottom, first.height) - first.roll.top >= 200, JSON.stringify(first.roll));
        // A long row's problems: their text is wider than the phone.
        await TypeText(page, `1: ${"CDEFGAB".repeat(30)} Q\n2: C C\n`);
        await Settled(page);
        const b = await Boxes(page);
        assert.ok(b.editor.top < b.height / 2, JSON.stringify(b.editor));
        assert.ok(b.editor.bottom <= b.roll.top && b.roll.bottom <= b.help.top, JSON.stringify(b));
        assert.ok(b.roll.top < b.height, JSON.stringify(b.roll));
        // No sideways scroll of the page: the list wraps.
        assert.equal(b.scrollWidth, b.width);
        assert.ok(b.diagnostics.right <= b.width, JSON.stringify(b.diagnostics));
        assert.equal(await page.$eval("#diagnostics", (d) => d.scrollWidth <= d.clientWidth), true);
        assert.ok(await page.locator("#diagnostics .problem").count() > 0);
        await page.close();
    });
});

describe("sharing", () => {
    async function LinkOf(page) {
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
        return page.evaluate(() => location.href);
    }

    test("a shared link carries the tune and every setting to a fresh browser, and renders the same samples", async () => {
        const page = await Open();
        await Compose(page, mine);
        const link = await LinkOf(page);
        const first = await page.evaluate(() => window.speakerPage.RenderHash());
        await page.close();

        // The page's own address with the tune in its fragment, in a
        // context of its own (no draft of the first page's).
        assert.ok(link.startsWith(`${origin}/#z=`), link);
        const opened = await Open(new URL(link).hash);
        await Settled(opened);
        assert.deepEqual(await Shown(opened), mine);
        const second = await opened.evaluate(() => window.speakerPage.RenderHash());
        assert.equal(second.sha256, first.sha256);
        writeFileSync(join(work, "mine.tune"), mine.text);
        const want = Native(["render", "mine.tune", "--format", "raw", "-o", "-", "-q", "--speaker", "flat",
            "--speed", "1.5", "--engine", "wave", "--mute", "2"], { cwd: work });
        assert.equal(second.sha256, Sha256(want));
        assert.deepEqual(opened.problems, []);
        await opened.close();
    });

    test("trio's link is at most 1,000 characters; a link of the first form still opens; a damaged one says so", async (t) => {
        const page = await Open();
        await Load(page, "trio");
        const link = await LinkOf(page);
        t.diagnostic(`trio's link: ${link.length} characters (${(await Shown(page)).text.length} of text)`);
        assert.ok(link.length <= 1000, `${link.length} characters`);
        await page.close();

        const text = "tick 150\n1: CDE F\n2: dC\n";
        const old = await Open(`#${new URLSearchParams({ name: "old.tune", tune: text })}`);
        await Settled(old);
        assert.deepEqual(await Shown(old), { name: "old.tune", text, model: "pc", speed: "1", engine: "", mute: [] });
        await old.close();

        const damaged = await Open(`${new URL(link).hash.slice(0, -40)}`);
        assert.match(await damaged.textContent("#status"), /damaged/);
        assert.equal((await Shown(damaged)).name, "solo.tune");
        assert.deepEqual(damaged.problems, []);
        await damaged.close();
    });

    test("a link opened over the user's work replaces it until Undo", async () => {
        const page = await Open();
        await Load(page, "duet");
        const link = await LinkOf(page);
        await Compose(page, mine);
        await page.goto(link);  // the same page: the fragment changes
        await page.waitForFunction(() => document.getElementById("name").value === "duet.tune");
        await Settled(page);
        await page.click("#undo");
        await Settled(page);
        assert.deepEqual(await Shown(page), mine);
        assert.equal(await page.evaluate(() => location.hash), "");
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("speed", () => {
    test("solo renders at least 300 times faster than real time", async (t) => {
        const page = await Open();
        await Load(page, "solo");
        await page.evaluate(() => window.speakerPage.RenderHash());  // compiled and warm
        let best = Infinity, samples = 0;
        for (let i = 0; i < 3; ++i) {
            const r = await page.evaluate(() => window.speakerPage.RenderHash());
            best = Math.min(best, r.milliseconds);
            samples = r.samples;
        }
        const seconds = samples / SampleRate;
        const ratio = seconds / (best / 1000);
        let native = Infinity;
        for (let i = 0; i < 3; ++i) {
            const start = process.hrtime.bigint();
            Native(["render", "solo", "--format", "raw", "-o", "/dev/null", "--force", "-q"]);
            native = Math.min(native, Number(process.hrtime.bigint() - start) / 1e6);
        }
        t.diagnostic(`solo: ${seconds.toFixed(1)} s of sound in ${best.toFixed(0)} ms in the browser ` +
            `(${ratio.toFixed(0)}x real time); natively ${native.toFixed(0)} ms, process start included ` +
            `(wasm takes ${(best / native).toFixed(2)}x as long)`);
        assert.ok(ratio >= 300, `${ratio.toFixed(0)}x real time`);
        await page.close();
    });
});

describe("seeking", () => {
    test("a click on the roll moves the clock, Play starts there; while playing the sound goes on from there", async () => {
        const page = await Open();
        await Load(page, "trio");
        const box = await page.locator("#roll").boundingBox();
        // The roll shows 80 pixels a second from the start while stopped.
        await page.mouse.click(box.x + 400, box.y + box.height / 2);
        assert.match(await page.textContent("#clock"), /^0:05\.0 \//);
        assert.equal(await page.evaluate(() => window.speakerPage.playing()), null);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 5.2, null, { timeout: 15000 });
        const first = await page.evaluate(() => window.speakerPage.playing());
        assert.ok(first.fromSeconds === 5 && first.seconds < 7, `${first.seconds} s from ${first.fromSeconds} s`);
        await page.check('[data-voice="1"]');
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, first.id);
        const second = await page.evaluate(() => window.speakerPage.playing());
        assert.ok(second.seconds >= first.seconds, `${second.seconds} s after ${first.seconds} s`);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("an edit while playing takes over the sound at the same musical place; one with errors does not", async (t) => {
        const page = await Open();
        await Load(page, "solo");
        const Playing = () => page.evaluate(() => window.speakerPage.playing());
        const Total = () => page.evaluate(() => window.speakerPage.analyzed().analysis.totalSeconds);
        const ClockTotal = async () => (await page.textContent("#clock")).split(" / ")[1];
        const oldTotal = await Total();
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.playedSeconds > 2, null, { timeout: 15000 });
        // Twice the speed: each note at half its time, so the place is half
        // the seconds, between those before and after the change.
        const before = await Playing();
        const changed = Date.now();
        await page.fill("#speed", "2");
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, before.id);
        const after = await Playing();
        const waited = (Date.now() - changed) / 1000;
        assert.equal(after.settings.speed, 2);
        assert.ok(after.fromSeconds >= before.seconds / 2 - 0.01 && after.fromSeconds <= (before.seconds + waited) / 2 + 0.1,
            `at ${after.fromSeconds} s, from ${before.seconds} s at speed 1 within ${waited} s`);
        // The new render is the one sounding, and the clock and its total are its own.
        await page.waitForFunction((from) => window.speakerPage.playing()?.playedSeconds > from, after.fromSeconds);
        t.diagnostic(`the new speed sounded within ${Date.now() - changed} ms of the edit`);
        await page.waitForFunction((from) => window.speakerPage.playing()?.playedSeconds > from + 0.3, after.fromSeconds);
        const newTotal = await Total();
        assert.ok(Math.abs(newTotal - oldTotal / 2) < 0.01, `${newTotal} s after ${oldTotal} s`);
        assert.equal(await ClockTotal(), `0:${(newTotal).toFixed(1).padStart(4, "0")}`);
        assert.equal((await page.evaluate(() => window.speakerPage.lastPlayed())).dropped, false);
        // A text with errors: the version playing plays on, its total on the clock.
        const text = await EditorText(page);
        const good = await Playing();
        await TypeText(page, `${text}\n1: uuuuuC\n`);
        await Settled(page);
        await page.waitForTimeout(300);
        const held = await Playing();
        assert.equal(held.id, good.id);
        assert.ok(held.playedSeconds > good.playedSeconds, "it plays on");
        assert.equal(held.text, text);
        assert.equal(await ClockTotal(), `0:${(newTotal).toFixed(1).padStart(4, "0")}`);
        assert.equal(await page.isVisible("#rollnote"), true);
        // A speaker model chosen meanwhile plays that version again.
        await page.selectOption("#model", "flat");
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, held.id);
        const flat = await Playing();
        assert.equal(flat.text, text);
        assert.equal(flat.settings.model, "flat");
        await page.waitForFunction((from) => window.speakerPage.playing()?.playedSeconds > from + 0.1, flat.fromSeconds);
        // Fixed with the tune made half as long again at its end: the notes before
        // keep their times, so the sound goes on from the same place, not
        // the same fraction (half as far again).
        const fixed = `${text}\nrepeat 12\n1: DDDD\nend\n`;
        const edited = Date.now();
        await TypeText(page, fixed);
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, flat.id);
        const moved = await Playing();
        const since = (Date.now() - edited) / 1000;
        assert.equal(moved.text, fixed);
        assert.ok(moved.fromSeconds >= flat.fromSeconds && moved.fromSeconds < flat.fromSeconds + since + 0.1,
            `at ${moved.fromSeconds} s, from ${flat.fromSeconds} s within ${since} s`);
        assert.ok((await Total()) > newTotal * 1.5, `${await Total()} s after ${newTotal} s`);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a Play made while playing leaves one animation loop, not the old one as well", async () => {
        const page = await Open();
        await Load(page, "trio");
        // Frames on the test's word: while held, the page's requests for a
        // frame wait, and each NextFrame runs those waiting in one frame and
        // counts the play loops' frames drawn in it: one per loop running.
        // (The editor asks for frames of its own too.)
        await page.evaluate(() => {
            const raf = window.requestAnimationFrame.bind(window);
            let held = null;
            window.requestAnimationFrame = (f) => (held ? held.push(f) : raf(f));
            window.HoldFrames = () => new Promise((done) => {
                held = [];
                raf(() => done());  // after the loop's next frame, its request waits here
            });
            window.NextFrame = () => new Promise((done) => {
                const now = held;
                held = [];
                raf((t) => {
                    const before = window.speakerPage.framesDrawn();
                    for (const f of now) f(t);
                    done(window.speakerPage.framesDrawn() - before);
                });
            });
        });
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0.3, null, { timeout: 15000 });
        await page.evaluate(() => window.HoldFrames());
        assert.equal(await page.evaluate(() => window.NextFrame()), 1);
        // A change of a voice plays again from where the sound is, while the
        // old loop's frame is still to come.
        const id = await page.evaluate(() => window.speakerPage.playing().id);
        await page.check('[data-voice="2"]');
        await page.waitForFunction((before) => window.speakerPage.playing()?.id > before, id);
        for (let i = 0; i < 3; ++i) assert.equal(await page.evaluate(() => window.NextFrame()), 1, `frame ${i + 1}`);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.equal(await page.evaluate(() => window.NextFrame()), 0);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("Pause while starting or while a window renders, then Play again plays", async () => {
        const page = await Open();
        // Four hours of long notes, and windows of ten minutes: a window
        // takes a while to render.
        await TypeText(page, "tick 65535\n1: *8\nrepeat 50\n1: CDE\nend\n");
        await Settled(page);
        await page.evaluate(() => (window.speakerPage.playback.windowSeconds = 600));
        // Play and Pause in one go: the sound never starts.
        await page.evaluate(() => {
            document.getElementById("play").click();
            document.getElementById("play").click();
        });
        assert.equal(await page.textContent("#play"), "Play");
        assert.equal(await page.evaluate(() => window.speakerPage.playing()), null);
        // Pause while the first window renders: the render is dropped.
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() !== null);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.equal(await page.evaluate(() => window.speakerPage.lastPlayed().dropped), true);
        await page.evaluate(() => (window.speakerPage.playback.windowSeconds = 60));
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0.5, null, { timeout: 15000 });
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.equal(await page.textContent("#play"), "Play");
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("the transport", () => {
    const ClockSeconds = async (page) => {
        const [m, s] = (await page.textContent("#clock")).split(" / ")[0].split(":");
        return Number(m) * 60 + Number(s);
    };
    const PlayingFrom = async (page) => {
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0, null, { timeout: 15000 });
        return page.evaluate(() => window.speakerPage.playing().seconds);
    };

    test("Pause holds the clock and Play goes on from it; Stop sets it back to the start", async () => {
        const page = await Open();
        await Load(page, "trio");
        assert.equal(await page.isDisabled("#stop"), true);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 1, null, { timeout: 15000 });
        await page.click("#play");  // Pause
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        const paused = await ClockSeconds(page);
        assert.ok(paused >= 1, `paused at ${paused} s`);
        // The clock stays; the next Play starts there (the clock shows tenths).
        await page.waitForTimeout(200);
        assert.equal(await ClockSeconds(page), paused);
        await page.keyboard.press("Control+Enter");
        const resumed = await PlayingFrom(page);
        assert.ok(resumed >= paused - 0.1 && resumed < paused + 1, `resumed at ${resumed} s after ${paused} s`);
        // Stop: the clock reads the start, and so does the next Play.
        await page.click("#stop");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.equal(await ClockSeconds(page), 0);
        assert.equal(await page.isDisabled("#stop"), true);
        await page.click("#play");
        assert.ok(await PlayingFrom(page) < 0.5);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a speed the command line would refuse is told at the field, and nothing plays at a guess", async () => {
        const page = await Open();
        await Load(page, "duet");
        const Refused = async () => ({
            said: await page.textContent("#speed-error"),
            invalid: await page.getAttribute("#speed", "aria-invalid"),
            buttons: [await page.isDisabled("#play"), await page.isDisabled("#wav"), await page.isDisabled("#midi")],
        });
        const refused = { said: "Speed is a number from 0.01 to 100.", invalid: "true", buttons: [true, true, true] };
        for (const typed of ["0", "1000", "", "-2", "0.001"]) {
            await page.fill("#speed", typed);
            assert.deepEqual(await Refused(), refused, `'${typed}'`);
        }
        // Not a number at all: an 'e' with no exponent.
        await page.fill("#speed", "");
        await page.focus("#speed");
        await page.keyboard.type("2e");
        assert.deepEqual(await Refused(), refused, "2e");
        await page.fill("#speed", "1.5");
        assert.deepEqual(await Refused(), { said: "", invalid: "false", buttons: [false, false, false] });
        // A refused speed kept in the draft is told again on the next visit.
        await page.fill("#speed", "0");
        await Reload(page);
        assert.deepEqual(await Refused(), refused);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

describe("accessibility", () => {
    const axe = join(root, "node_modules", "axe-core", "axe.min.js");

    // axe-core's serious and critical findings on the page as it stands.
    async function Violations(page) {
        if (!(await page.evaluate(() => "axe" in window))) await page.addScriptTag({ path: axe });
        const found = await page.evaluate(async () => (await window.axe.run(document)).violations);
        return found.filter((v) => v.impact === "serious" || v.impact === "critical")
            .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
    }

    test("axe-core finds nothing serious or critical: a tune, one with errors and a refused speed, one with warnings", async () => {
        const page = await Open();
        await Load(page, "trio");
        assert.deepEqual(await Violations(page), []);
        const text = await EditorText(page);
        await TypeText(page, text.replace("1: CCC", "1: CCC uuu"));
        await Settled(page);
        await page.click("#diagnostics summary");  // the folded run open too
        await page.fill("#speed", "0");
        assert.deepEqual(await Violations(page), []);
        // Warnings, in the list and under the editor for the cursor's row.
        await page.fill("#speed", "1");
        await TypeText(page, "1: CbDb\n");
        await Settled(page);
        await ClickAt(page, 4);
        assert.equal(await page.locator(".here.warning").count(), 1);
        assert.deepEqual(await Violations(page), []);
        // The help open, an example loaded over the tune and Undo offered.
        assert.equal(await page.$eval("details.help", (d) => d.open), true);
        await page.locator("#help").getByRole("button", { name: "Try it: the repeat example" }).click();
        await Settled(page);
        assert.equal(await page.isVisible("#undo"), true);
        assert.deepEqual(await Violations(page), []);
        // On a phone, with errors listed under the roll.
        await page.setViewportSize({ width: 390, height: 844 });
        await TypeText(page, "1: C Q D\n2: x\n");
        await Settled(page);
        assert.deepEqual(await Violations(page), []);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("every Tab stop shows its focus; the summary, the cursor's problems and the status are announced", async () => {
        const page = await Open();
        await page.fill("#name", "broken.tune");
        await TypeText(page, "1: C Q D\n2: x\n");
        await Settled(page);
        await page.evaluate(() => document.activeElement?.blur());
        const seen = [];
        for (let i = 0; i < 120; ++i) {
            await page.keyboard.press("Tab");
            const stop = await page.evaluate(() => {
                const e = document.activeElement;
                // The editor's text shows its focus on the editor's box.
                const shows = e.classList.contains("cm-content") ? e.closest(".cm-editor") : e;
                const style = getComputedStyle(shows);
                return {
                    what: e.id || e.getAttribute("aria-label") || `${e.tagName.toLowerCase()}.${e.className}`,
                    outline: style.outlineStyle, width: parseFloat(style.outlineWidth),
                };
            });
            if (stop.what === "body.") continue;  // past the last stop: the browser's own
            if (seen.length > 0 && stop.what === seen[0].what) break;
            seen.push(stop);
        }
        const unseen = seen.filter((s) => s.outline === "none" || !(s.width >= 1));
        assert.deepEqual(unseen, [], "stops without a visible focus");
        const names = seen.map((s) => s.what);
        for (const stop of ["tunes", "share", "Tune text", "diagnostics", "span.problem error", "Try it: the voices example", "roll"])
            assert.ok(names.includes(stop), `${stop} in ${names.join(", ")}`);
        // Enter on a problem's block puts the cursor on its column, as a click does.
        await page.locator("#diagnostics .problem").first().focus();
        await page.keyboard.press("Enter");
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Tune text");
        assert.equal((await Selection(page)).anchor, 5);  // the Q
        assert.equal(await page.evaluate(() => window.speakerPage.playing()), null);
        for (const id of ["#summary", "#here", "#status"]) assert.equal(await page.getAttribute(id, "aria-live"), "polite", id);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("by keyboard: the editor is the Tab stop after the header and shows its focus; the roll moves the clock", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.focus("#share");
        await page.keyboard.press("Tab");
        assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Tune text");
        assert.equal(await page.getByRole("textbox", { name: "Tune text" }).count(), 1);
        assert.equal(await page.$eval("#editor .cm-editor", (e) => getComputedStyle(e).outlineStyle), "solid");
        // Tab leaves the editor: it is no trap for the keyboard.
        await page.keyboard.press("Tab");
        assert.notEqual(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Tune text");
        for (const v of [1, 2, 3]) assert.equal(await page.getByLabel(`Mute voice ${v}`, { exact: true }).count(), 1);
        // The roll is a stop, a slider of the clock.
        await page.focus("#roll");
        for (let i = 0; i < 3; ++i) await page.keyboard.press("ArrowRight");
        await page.keyboard.press("Shift+ArrowRight");
        assert.match(await page.textContent("#clock"), /^0:13\.0 \//);
        assert.equal(await page.getAttribute("#roll", "aria-valuenow"), "13.0");
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0, null, { timeout: 15000 });
        const from = await page.evaluate(() => window.speakerPage.playing().seconds);
        assert.ok(from >= 11.9 && from < 13, `${from} s`);
        // Ctrl+Enter on the roll is the page's Pause, as anywhere.
        await page.keyboard.press("Control+Enter");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        await page.waitForTimeout(300);
        assert.equal(await page.evaluate(() => window.speakerPage.playing()), null);
        await page.keyboard.press("Control+Enter");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0, null, { timeout: 15000 });
        await page.keyboard.press("Home");  // while playing: the sound goes on from the start
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds < 1, null, { timeout: 15000 });
        await page.keyboard.press("Space");  // outside the fields: Pause
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        // The status line is announced.
        assert.equal(await page.getAttribute("#status", "aria-live"), "polite");
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// Pearson's correlation of ref[from, to) with rec shifted by lag.
function Correlation(ref, rec, lag, from, to) {
    let sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (let i = Math.max(from, -lag); i < to && i + lag < rec.length; ++i) {
        const a = ref[i], b = rec[i + lag];
        sa += a; sb += b; saa += a * a; sbb += b * b; sab += a * b; ++n;
    }
    const cov = sab / n - (sa / n) * (sb / n);
    return cov / Math.sqrt((saa / n - (sa / n) ** 2) * (sbb / n - (sb / n) ** 2));
}

// Where the signal first reaches a fifth of its peak.
function Onset(x) {
    let peak = 0;
    for (const v of x) peak = Math.max(peak, Math.abs(v));
    return x.findIndex((v) => Math.abs(v) > peak / 5);
}

describe("playing", () => {
    test("Play sounds the native render through a real sound server, without dropouts; Stop stops it", async (t) => {
        const page = await Open();
        await Load(page, "solo");
        // Windows of a second: the sound crosses several of them.
        await page.evaluate(() => Object.assign(window.speakerPage.playback, { windowSeconds: 1, lowWaterSeconds: 0.6 }));
        const recording = await Record(pulse.env);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 4, null, { timeout: 20000 });
        assert.equal(await page.textContent("#play"), "Pause");
        await page.screenshot({ path: join(site, "..", "playing.png") });
        const played = await page.evaluate(() => window.speakerPage.playing());
        await page.click("#stop");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        assert.equal(await page.textContent("#play"), "Play");
        assert.match(await page.textContent("#clock"), /^0:00\.0 \//);
        assert.equal(played.dropouts, 0);
        assert.ok(played.windows >= 4, `${played.windows} windows`);
        // What was played reaches the monitor a little later.
        const enough = recording.bytes() + SampleRate;
        await Until(() => recording.bytes() >= enough, 10, "the recording");
        const rec = await recording.Stop();
        const raw = Native(["render", "solo", "--format", "raw", "-o", "-", "-q", "--end-time", "6"]);
        const ref = new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
        // Aligned by the first note's onset, then to the sample over its first half second.
        const start = Onset(ref), guess = Onset(rec) - start;
        let lag = guess, best = -1;
        for (let l = guess - 480; l <= guess + 480; ++l) {
            const c = Correlation(ref, rec, l, start, start + SampleRate / 2);
            if (c > best) [best, lag] = [c, l];
        }
        // Every quarter second that surely played matches: a dropout or a
        // glitch would spoil the windows after it.
        const end = Math.floor((played.seconds - 0.3) * SampleRate);
        const windows = [];
        for (let w = start; w + SampleRate / 4 <= end; w += SampleRate / 4)
            windows.push(Correlation(ref, rec, lag, w, w + SampleRate / 4));
        const whole = Correlation(ref, rec, lag, start, end);
        t.diagnostic(`recorded ${(rec.length / SampleRate).toFixed(2)} s; ${((end - start) / SampleRate).toFixed(2)} s aligned at ` +
            `${lag} samples: correlation ${whole.toFixed(5)}, worst quarter second ${Math.min(...windows).toFixed(5)}`);
        assert.ok(windows.length >= 12, `${windows.length} windows`);
        // Nothing resamples or mixes the sound on its way: it arrives as rendered.
        assert.ok(whole > 0.999, `correlation ${whole}`);
        assert.ok(Math.min(...windows) > 0.999, `worst window ${Math.min(...windows)}`);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// The recording `rec` against `ref`: the lag that aligns them best over
// ref[from, from + half a second), found near the first onsets.
function Align(ref, rec, from) {
    const guess = Onset(rec) - Onset(ref);
    let lag = guess, best = -1;
    for (let l = guess - 480; l <= guess + 480; ++l) {
        const c = Correlation(ref, rec, l, from, from + SampleRate / 2);
        if (c > best) [best, lag] = [c, l];
    }
    return lag;
}

describe("seek, loop and volume", () => {
    const ClockSeconds = async (page) => {
        const [m, s] = (await page.textContent("#clock")).split(" / ")[0].split(":");
        return Number(m) * 60 + Number(s);
    };
    const Playing = (page) => page.evaluate(() => window.speakerPage.playing());
    // A point on the roll's time ruler (its bottom strip) at `seconds`, as the roll shows them now.
    async function RulerAt(page, seconds) {
        await page.locator("#roll").scrollIntoViewIfNeeded();
        const box = await page.locator("#roll").boundingBox();
        const view = await page.evaluate(() => window.speakerPage.roll());
        return { x: box.x + (seconds - view.start) * view.pixelsPerSecond, y: box.y + box.height - 5 };
    }
    async function Drag(page, from, to) {
        const a = await RulerAt(page, from), b = await RulerAt(page, to);
        await page.mouse.move(a.x, a.y);
        await page.mouse.down();
        await page.mouse.move((a.x + b.x) / 2, a.y);
        await page.mouse.move(b.x, b.y);
        await page.mouse.up();
    }

    test("the ruler seeks while stopped, playing and paused; Stop then Play starts where the clock says", async () => {
        const page = await Open();
        await Load(page, "trio");
        const at = await RulerAt(page, 3);
        await page.mouse.click(at.x, at.y);
        assert.equal(await ClockSeconds(page), 3);
        assert.equal(await page.getAttribute("#roll", "aria-valuenow"), "3.0");
        assert.equal(await page.isDisabled("#stop"), false);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 3.2, null, { timeout: 15000 });
        assert.equal((await Playing(page)).fromSeconds, 3);
        // While playing, the roll follows the sound: a click on its ruler
        // at 9 s (as the roll stands now) plays on from there.
        const id = (await Playing(page)).id;
        const nine = await RulerAt(page, 9);
        await page.mouse.click(nine.x, nine.y);
        await page.waitForFunction((before) => window.speakerPage.playing()?.id > before, id);
        const moved = await Playing(page);
        assert.ok(Math.abs(moved.fromSeconds - 9) < 0.2, `from ${moved.fromSeconds} s`);
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 9.2, null, { timeout: 15000 });
        // Paused, a click moves the clock, and Play starts there.
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing() === null);
        // The roll stands where the sound left it: two seconds from its left edge.
        const back = (await page.evaluate(() => window.speakerPage.roll().start)) + 2;
        const there = await RulerAt(page, back);
        await page.mouse.click(there.x, there.y);
        const clock = await ClockSeconds(page);
        assert.ok(Math.abs(clock - back) < 0.1 && clock < 9, `clock at ${clock} s, clicked at ${back} s`);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0, null, { timeout: 15000 });
        assert.ok(Math.abs((await Playing(page)).fromSeconds - clock) < 0.05);
        // Stop sets the clock to the start, and Play starts there.
        await page.click("#stop");
        assert.equal(await ClockSeconds(page), 0);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0, null, { timeout: 15000 });
        assert.equal((await Playing(page)).fromSeconds, 0);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("by touch: a sideways drag on the roll chooses the loop, a tap moves the clock", async () => {
        const page = await Open();
        await Load(page, "trio");
        const cdp = await page.context().newCDPSession(page);
        const Touch = (type, at) => cdp.send("Input.dispatchTouchEvent", { type, touchPoints: at ? [at] : [] });
        const from = await RulerAt(page, 1), to = await RulerAt(page, 3);
        await Touch("touchStart", from);
        for (let i = 1; i <= 8; ++i) await Touch("touchMove", { x: from.x + (to.x - from.x) * i / 8, y: from.y });
        await Touch("touchEnd");
        assert.equal(await page.textContent("#loop-range"), "0:01.0 to 0:03.0");
        const tap = await RulerAt(page, 6);
        await Touch("touchStart", tap);
        await Touch("touchEnd");
        assert.equal(await ClockSeconds(page), 6);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("the roll's keys seek by small and large steps, to either end, and say the time", async () => {
        const page = await Open();
        await Load(page, "trio");
        const total = await page.evaluate(() => window.speakerPage.analyzed().analysis.totalSeconds);
        await page.focus("#roll");
        const steps = [
            ["ArrowRight", 1], ["PageUp", 11], ["Shift+ArrowRight", 21], ["PageDown", 11], ["Shift+ArrowLeft", 1],
            ["ArrowLeft", 0], ["ArrowLeft", 0], ["End", total], ["ArrowRight", total], ["ArrowLeft", total - 1], ["Home", 0],
        ];
        for (const [key, seconds] of steps) {
            await page.keyboard.press(key);
            const roll = await page.evaluate(() => {
                const r = document.getElementById("roll");
                return { now: r.getAttribute("aria-valuenow"), text: r.getAttribute("aria-valuetext") };
            });
            assert.equal(roll.now, seconds.toFixed(1), key);
            assert.match(roll.text, new RegExp(`^${(await page.textContent("#clock")).split(" / ")[0].replace(".", "\\.")} of `), key);
            assert.ok(Math.abs(await ClockSeconds(page) - seconds) < 0.051, `${key}: ${await page.textContent("#clock")}`);
        }
        // The loop's ends from the clock: [ and ] on the roll, or the buttons.
        await page.keyboard.press("PageUp");
        await page.keyboard.press("[");
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press("ArrowRight");
        await page.click("#loop-end");
        assert.equal(await page.textContent("#loop-range"), "0:10.0 to 0:12.0");
        assert.match(await page.getAttribute("#roll", "aria-valuetext"), /loop 0:10\.0 to 0:12\.0/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a loop of a second, played for three, wraps without a gap, shown on the roll; an edit keeps it", async (t) => {
        const page = await Open();
        await Load(page, "trio");
        await Drag(page, 1, 2);
        assert.equal(await page.textContent("#loop-range"), "0:01.0 to 0:02.0");
        assert.equal(await ClockSeconds(page), 1);  // a section chosen puts the clock at its start
        // The loop's band on the ruler, and none beside it.
        const Tinted = (seconds) => page.evaluate(async (s) => {
            const c = document.getElementById("roll"), r = window.devicePixelRatio || 1;
            const view = window.speakerPage.roll();
            const x = Math.round((s - view.start) * view.pixelsPerSecond * r);
            const [red, green, blue] = c.getContext("2d").getImageData(x, c.height - Math.round(3 * r), 1, 1).data;
            return Math.max(red, green, blue) - Math.min(red, green, blue) > 30;
        }, seconds);
        assert.deepEqual([await Tinted(0.5), await Tinted(1.5), await Tinted(2.5)], [false, true, false]);
        await page.check("#loop");
        const recording = await Record(pulse.env);
        await page.click("#play");
        // Where the clock stands, every frame or so, for three seconds of sound.
        const seen = await page.evaluate(() => new Promise((done) => {
            const seen = [];
            const timer = setInterval(() => {
                const p = window.speakerPage.playing();
                if (!p) return;
                seen.push(p.seconds);
                if (p.frames < 3.2 * 48000) return;
                clearInterval(timer);
                done(seen);
            }, 20);
        }));
        const played = await Playing(page);
        const wraps = seen.filter((s, i) => i > 0 && s < seen[i - 1]).length;
        t.diagnostic(`${seen.length} readings from ${Math.min(...seen).toFixed(3)} to ${Math.max(...seen).toFixed(3)} s, ${wraps} wraps`);
        assert.ok(seen.every((s) => s >= 1 && s <= 2), `${Math.min(...seen)} to ${Math.max(...seen)}`);
        assert.ok(wraps >= 2, `${wraps} wraps`);
        assert.deepEqual(played.loop, { start: 1, end: 2 });
        assert.equal(played.dropouts, 0);
        const enough = recording.bytes() + SampleRate;
        await Until(() => recording.bytes() >= enough, 10, "the recording");
        const rec = await recording.Stop();
        // Every pass is the command line's loop of that second, sample for
        // sample where the last one ended: a gap would move the passes after it.
        const raw = Native(["render", "trio", "--format", "raw", "-o", "-", "-q", "--start-time", "1", "--end-time", "2",
            "--repeat", "4"]);
        const ref = new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
        assert.equal(ref.length, 4 * SampleRate);
        const lag = Align(ref, rec, 480);
        // Each pass (the first after its rise, which the command line's
        // has not), and 25 ms either side of each wrap, fades and all.
        const stretches = [[480, SampleRate], [SampleRate, 2 * SampleRate], [2 * SampleRate, 3 * SampleRate],
            [SampleRate - 1200, SampleRate + 1200], [2 * SampleRate - 1200, 2 * SampleRate + 1200]];
        const passes = stretches.map(([from, to]) => Correlation(ref, rec, lag, from, to));
        t.diagnostic(`aligned at ${lag} samples: passes ${passes.slice(0, 3).map((c) => c.toFixed(5)).join(" ")}, ` +
            `wraps ${passes.slice(3).map((c) => c.toFixed(5)).join(" ")}`);
        assert.ok(passes.every((c) => c > 0.999), passes.join(" "));
        // Twice the speed: the loop is the same notes, at half the seconds.
        await page.fill("#speed", "2");
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, played.id);
        const fast = await Playing(page);
        assert.ok(Math.abs(fast.loop.start - 0.5) < 0.01 && Math.abs(fast.loop.end - 1) < 0.01, JSON.stringify(fast.loop));
        await page.waitForFunction(() => window.speakerPage.playing()?.frames > 0.7 * 48000, null, { timeout: 15000 });
        const now = (await Playing(page)).seconds;
        assert.ok(now >= fast.loop.start && now <= fast.loop.end, `${now} s`);
        assert.equal(await page.textContent("#loop-range"), "0:00.5 to 0:01.0");
        // Stop sets the clock to the start and Play starts there, looping
        // once the sound reaches the section.
        await page.click("#stop");
        assert.equal(await ClockSeconds(page), 0);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.frames > 1.15 * 48000, null, { timeout: 15000 });
        const again = await Playing(page);
        assert.equal(again.fromSeconds, 0);
        assert.ok(again.seconds >= again.loop.start && again.seconds <= again.loop.end, `${again.seconds} s`);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("the volume and its mute set the sound's gain alone: the WAV download is unchanged; both are kept, not linked", async (t) => {
        const page = await Open();
        await Load(page, "solo");
        await page.fill("#volume", "50");
        const recording = await Record(pulse.env);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 1.6, null, { timeout: 15000 });
        const Gain = (want) => page.waitForFunction((g) => Math.abs(window.speakerPage.playing().gain - g) < 1e-3, want);
        await Gain(0.25);
        // The sound as recorded is the render at a quarter of its level.
        const enough = recording.bytes() + SampleRate / 2;
        await Until(() => recording.bytes() >= enough, 10, "the recording");
        const rec = await recording.Stop();
        const raw = Native(["render", "solo", "--format", "raw", "-o", "-", "-q", "--end-time", "2"]);
        const ref = new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
        const start = Onset(ref), lag = Align(ref, rec, start);
        let rr = 0, rx = 0;
        for (let i = start; i < start + SampleRate; ++i) {
            rr += ref[i] * ref[i];
            rx += ref[i] * rec[i + lag];
        }
        t.diagnostic(`at volume 50 the sound is ${(rx / rr).toFixed(4)} of the render's level`);
        assert.ok(Math.abs(rx / rr - 0.25) < 0.005, `${rx / rr}`);
        await page.click("#mute-sound");
        assert.equal(await page.getAttribute("#mute-sound", "aria-pressed"), "true");
        await Gain(0);
        await page.click("#mute-sound");
        await Gain(0.25);
        await page.fill("#volume", "100");
        await Gain(1);
        await page.click("#stop");
        // The download is the command line's, whatever the volume.
        await page.fill("#volume", "30");
        await page.click("#mute-sound");
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#wav")]);
        Native(["render", "solo", "-o", join(work, "solo.wav"), "-q", "--force"]);
        assert.equal(Sha256(readFileSync(await download.path())), Sha256(readFileSync(join(work, "solo.wav"))));
        // Kept for the next visit; a shared link carries the tune, not the volume.
        await Reload(page);
        assert.equal(await page.inputValue("#volume"), "30");
        assert.equal(await page.getAttribute("#mute-sound", "aria-pressed"), "true");
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
        const link = new URL(await page.evaluate(() => location.href)).hash;
        const opened = await Open(link);
        assert.equal(await opened.inputValue("#volume"), "100");
        assert.equal(await opened.getAttribute("#mute-sound", "aria-pressed"), "false");
        assert.deepEqual([...page.problems, ...opened.problems], []);
        await opened.close();
        await page.close();
    });
});

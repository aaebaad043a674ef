// What the page's browser tests share: the page served, a sound server of
// their own, Debian's chromium driven by playwright-core, and the ways a
// user acts on the page.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";

export const root = resolve(import.meta.dirname ?? new URL(".", import.meta.url).pathname, "../..");
export const speaker = resolve(root, process.env.SPEAKER ?? "build/cli/speaker");
export const site = resolve(root, process.env.WEB_SITE ?? "build-web/web/site");
// Debian's chromium on PATH, or the one $CHROMIUM names.
export const browserPath = process.env.CHROMIUM ?? execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
export const tunes = ["trio", "solo", "duet"];
export const SampleRate = 48000;

export let server, origin, browser, work, pulse;

// Waits for `condition` (polled), failing after `seconds`.
export async function Until(condition, seconds, what) {
    const deadline = Date.now() + seconds * 1000;
    while (!(await condition())) {
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((ok) => setTimeout(ok, 50));
    }
}

// A headless PulseAudio of our own with a null sink, whose monitor records
// what the browser plays (as tests/e2e/audio.sh does for the programs).
export async function StartPulse(dir) {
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
export async function Record(env) {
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
export function Serve(dir) {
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

export function Sha256(bytes) {
    return createHash("sha256").update(bytes).digest("hex");
}

// `speaker ARGS` with its standard output as bytes.
export function Native(args, options = {}) {
    return execFileSync(speaker, args, { maxBuffer: 1 << 30, stdio: ["ignore", "pipe", "pipe"], ...options });
}

// Opens the page (at `fragment`, when given) and waits until the worker has
// read its text.
export async function Open(fragment = "") {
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
export async function Settled(page) {
    await page.waitForFunction(() => {
        const a = window.speakerPage.analyzed();
        return a.text === window.speakerPage.text() && a.name === document.getElementById("name").value;
    });
}

// The editor's text.
export const EditorText = (page) => page.evaluate(() => window.speakerPage.text());

// Puts `text` in the editor as a user does: a click in it, Ctrl+A, and the
// text typed over the selection (a text of several rows pasted: the
// editor's Enter keeps the row's indent, as editors do).
export async function TypeText(page, text) {
    await page.click("#editor .cm-content");
    await page.keyboard.press("Control+A");
    if (text === "") await page.keyboard.press("Delete");
    else if (text.includes("\n")) await page.keyboard.insertText(text);
    else await page.keyboard.type(text);
    await page.waitForFunction((t) => window.speakerPage.text() === t, text);
}

// The editor's selection: {anchor, head}.
export const Selection = (page) => page.evaluate(() => {
    const { anchor, head } = window.speakerPage.editor().state.selection.main;
    return { anchor, head };
});

// A click in the editor just inside the left edge of character `at` of its
// text, which puts the cursor before it.
export async function ClickAt(page, at) {
    const box = await page.evaluate((i) => window.speakerPage.editor().coordsAtPos(i, 1), at);
    assert.ok(box, `character ${at} is in view`);
    await page.mouse.click(box.left + 1, (box.top + box.bottom) / 2);
    assert.equal((await Selection(page)).head, at);
}

export async function Load(page, name) {
    await page.selectOption("#tunes", name);
    await page.waitForFunction((n) => window.speakerPage.analyzed().name === `${n}.tune`, name);
    await Settled(page);
}

// Broken and odd tunes: the page's report is `speaker check`'s, word for word.
export const broken = [
    ["too-high.tune", "engine pulse\ntick 120\n1: CDEC uuE\n"],
    ["unknown.tune", "1: C Q D\n2: x\n"],
    ["directives.tune", "tick 0\nengine organ\ntempo 3\n1: C\n"],
    ["repeat.tune", "repeat 2\n  1: CDE\n"],
    ["end.tune", "1: C\nend\nrepeat 1000\n1: D\nend\n"],
    ["warnings.tune", "1: Cb\ntick 100\ntick 120\n1: CCCC\n2: C\n"],
    ["utf8.tune", "# é\n1: CDé E\n"],
    ["divide.tune", "1: C/0 D*0 E3\n"],
    ["voice.tune", "4: C\n1:C\n0: D\n"],
    ["no-voice.tune", "CDEFGABC\n"],
    ["empty.tune", ""],
    ["many-errors.tune", Array.from({ length: 120 }, () => "1: Q\n").join("")],
    ["many-warnings.tune", `1: ${"Cb".repeat(130)}\n`],
    ["repeated.tune", "repeat 3\n  1: uuuC\nend\n"],
    ["truncated.tune", "engine pulse\ntick 100\n1: /9C/9D/9E\n"],
    ["wrapped.tune", "engine wave\ntick 40000\n1: C*C\n"],
];

// What the user sees of the tune and every setting, as the page shows them.
export const Shown = (page) => page.evaluate(() => ({
    name: document.getElementById("name").value,
    text: window.speakerPage.text(),
    model: document.getElementById("model").value,
    speed: document.getElementById("speed").value,
    engine: document.getElementById("engine").value,
    mute: [...document.querySelectorAll("[data-voice]")].filter((c) => c.checked).map((c) => Number(c.dataset.voice)),
}));

// Sets the page's tune and settings as a user does.
export async function Compose(page, { name, text, model, speed, engine, mute }) {
    await page.fill("#name", name);
    await TypeText(page, text);
    await page.selectOption("#model", model);
    await page.fill("#speed", speed);
    await page.selectOption("#engine", engine);
    for (const v of [1, 2, 3]) await page.setChecked(`[data-voice="${v}"]`, mute.includes(v));
    await page.press("#speed", "Tab");  // the speed field's change
    await Settled(page);
}

export async function Reload(page) {
    await page.reload();
    await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
    await Settled(page);
}

export const mine = {
    name: "mine.tune", text: "engine pulse\ntick 150\n1: CDEC *G/ uC R\n2: dC RE F#3GAB\n",
    model: "flat", speed: "1.5", engine: "wave", mute: [2],
};

// Pearson's correlation of ref[from, to) with rec shifted by lag.
export function Correlation(ref, rec, lag, from, to) {
    let sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
    for (let i = Math.max(from, -lag); i < to && i + lag < rec.length; ++i) {
        const a = ref[i], b = rec[i + lag];
        sa += a; sb += b; saa += a * a; sbb += b * b; sab += a * b; ++n;
    }
    const cov = sab / n - (sa / n) * (sb / n);
    return cov / Math.sqrt((saa / n - (sa / n) ** 2) * (sbb / n - (sb / n) ** 2));
}

// Where the signal first reaches a fifth of its peak.
export function Onset(x) {
    let peak = 0;
    for (const v of x) peak = Math.max(peak, Math.abs(v));
    return x.findIndex((v) => Math.abs(v) > peak / 5);
}

// The recording `rec` against `ref`: the lag that aligns them best over
// ref[from, from + half a second), found near the first onsets.
export function Align(ref, rec, from) {
    const guess = Onset(rec) - Onset(ref);
    let lag = guess, best = -1;
    for (let l = guess - 480; l <= guess + 480; ++l) {
        const c = Correlation(ref, rec, l, from, from + SampleRate / 2);
        if (c > best) [best, lag] = [c, l];
    }
    return lag;
}

// Every test file's set-up: one server, one sound server, one browser.
export function UsePage() {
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
}

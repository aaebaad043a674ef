#!/usr/bin/env node
// Whether the page stays responsive with a big tune: for a tune of 20,000
// notes, for a 1 MB text (the same notes between rows of comments) and for
// that text with an octave mark too many at its start (every note after it
// too high: the reader's hundred errors), it opens the page with the text
// as the kept draft, types into the editor, plays (where the text has no
// errors), and reports the longest main-thread task of each stretch, as
// Chromium's Long Tasks and Long Animation Frames observers see them (each
// reports what took 50 ms or more).
//
//   node bench/web/page_responsive.mjs SITE_DIR [--case notes|megabyte|errors] [--keys N] [--slower N]
//
// --slower N runs the page's thread N times slower (Chromium's CPU
// throttling), for a machine slower than this one.
// SITE_DIR is a built site (scripts/web --build-only: build-web/web/site).
// The sound goes to whatever the browser has; with no device Chromium
// still runs the audio clock.
import { spawnSync } from "node:child_process";
import { resolve } from "node:path";
import { chromium } from "playwright-core";
import { Serve } from "./serve.mjs";

const args = process.argv.slice(2);
function Option(name, fallback) {
    const at = args.indexOf(name);
    return at >= 0 ? args.splice(at, 2)[1] : fallback;
}
const only = Option("--case", null);
const keys = Number(Option("--keys", 20));
const slower = Number(Option("--slower", 1));
const site = resolve(args[0] ?? "build-web/web/site");

// 20,000 notes: two voices of 10,000 each, in rows of 80, that keep within
// the notes' range (steps of a tone or two; the bass a fifth back and forth).
function Notes() {
    const rows = ["tick 60"];
    for (let r = 0; r < 125; ++r) {
        rows.push(`1: ${"CDEFGFED".repeat(10)}`);
        rows.push(`2: ${r === 0 ? "d" : ""}${"CG".repeat(40)}`);
    }
    return rows.join("\n") + "\n";
}

// About 1 MB: the same notes, each row of them followed by comment rows.
function Megabyte() {
    const comment = "# a comment row of the kind a long annotated file holds".padEnd(72, ".");
    const out = [];
    for (const row of Notes().split("\n")) {
        out.push(row);
        if (row.startsWith("2:")) for (let i = 0; i < 110; ++i) out.push(comment);
    }
    return out.join("\n");
}

const cases = { notes: Notes, megabyte: Megabyte, errors: () => Megabyte().replace("1: C", "1: uuC") };

// Set in the page before its own scripts: every long task and long
// animation frame, kept with its time.
function Observe() {
    window.longest = [];
    for (const type of ["longtask", "long-animation-frame"]) {
        try {
            new PerformanceObserver((list) => {
                for (const e of list.getEntries()) window.longest.push({ type, start: e.startTime, ms: e.duration });
            }).observe({ type, buffered: true });
        } catch {
            // An observer this browser lacks: the other still reports.
        }
    }
}

// The longest task and frame since `from` (page time), and how many there were.
async function Since(page, from) {
    return page.evaluate((t) => {
        const found = window.longest.filter((e) => e.start >= t);
        const max = (type) => Math.max(0, ...found.filter((e) => e.type === type).map((e) => e.ms));
        return { task: max("longtask"), frame: max("long-animation-frame"), count: found.length };
    }, from);
}

const Now = (page) => page.evaluate(() => performance.now());
// Waits until the page has read the text the editor holds.
const Settled = (page) => page.waitForFunction(() => {
    const a = window.speakerPage.analyzed();
    const page = window.speakerPage;
    const shown = typeof page.text === "function" ? page.text() : document.getElementById("text").value;
    return a.analysis && a.text === shown;
}, null, { timeout: 60000 });

const browserPath = process.env.CHROMIUM ?? spawnSync("sh", ["-c", "command -v chromium"]).stdout.toString().trim();
const server = await Serve(site);
const browser = await chromium.launch({
    executablePath: browserPath,
    args: ["--autoplay-policy=no-user-gesture-required", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic"],
});
const Figure = (f) => f.count === 0 ? "nothing over 50 ms" :
    `longest task ${f.task ? `${f.task.toFixed(0)} ms` : "under 50 ms"}, longest frame ${f.frame ? `${f.frame.toFixed(0)} ms` : "under 50 ms"} (${f.count} over 50 ms)`;
try {
    for (const [name, make] of Object.entries(cases)) {
        if (only && name !== only) continue;
        const text = make();
        const page = await browser.newPage({ viewport: { width: 1366, height: 850 } });
        await page.addInitScript(Observe);
        if (slower > 1) await (await page.context().newCDPSession(page)).send("Emulation.setCPUThrottlingRate", { rate: slower });
        await page.addInitScript((draft) => localStorage.setItem("speaker.draft", JSON.stringify(draft)),
            { name: `${name}.tune`, text, model: "pc", speed: "1", mute: [], engine: "" });
        await page.goto(`http://127.0.0.1:${server.address().port}/`);
        await page.waitForFunction(() => window.speakerPage?.analyzed().analysis, null, { timeout: 60000 });
        await Settled(page);
        await page.waitForTimeout(500);
        const load = await Since(page, 0);
        const summary = await page.textContent("#summary");
        // Typing: a note at a time into the middle of the text, as a person
        // types, each keystroke read again.
        const editor = page.getByLabel("Tune text", { exact: true });
        await editor.click();
        await page.keyboard.press("Control+Home");
        for (let i = 0; i < 130; ++i) await page.keyboard.press("ArrowDown");
        await page.keyboard.press("End");
        let from = await Now(page);
        for (let k = 0; k < keys; ++k) await page.keyboard.type(k % 2 ? "D" : "C", { delay: 80 });
        for (let k = 0; k < keys; ++k) await page.keyboard.press("Backspace", { delay: 80 });
        await Settled(page);
        await page.waitForTimeout(300);
        const typing = await Since(page, from);
        console.log(`${name}: ${(text.length / 1024).toFixed(0)} KiB, ${text.split("\n").length} rows; ${summary.trim()}` +
            (slower > 1 ? ` (the page's thread ${slower}x slower)` : ""));
        console.log(`  opening: ${Figure(load)}`);
        console.log(`  typing ${keys} notes and taking them back: ${Figure(typing)}`);
        if (await page.isEnabled("#play")) {
            // Playing: five seconds of sound with the roll and marks following.
            from = await Now(page);
            await page.click("#play");
            await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0.5, null, { timeout: 30000 });
            await page.waitForTimeout(5000);
            const seconds = await page.evaluate(() => window.speakerPage.playing()?.seconds ?? 0);
            const playing = await Since(page, from);
            // Typing while it plays: each reading takes over the sound from the
            // same place in the music.
            from = await Now(page);
            for (let k = 0; k < keys / 2; ++k) await page.keyboard.type(k % 2 ? "D" : "C", { delay: 150 });
            for (let k = 0; k < keys / 2; ++k) await page.keyboard.press("Backspace", { delay: 150 });
            await Settled(page);
            await page.waitForTimeout(500);
            const both = await Since(page, from);
            await page.click("#stop");
            console.log(`  playing ${seconds.toFixed(1)} s: ${Figure(playing)}`);
            console.log(`  typing ${keys / 2} notes while playing and taking them back: ${Figure(both)}`);
        }
        await page.close();
    }
} finally {
    await browser.close();
    server.close();
}

#!/usr/bin/env node
// Typing in the page's editor with a large tune in it, in headless
// Chromium: the text is pasted, then keys are typed one by one at the end
// and in the middle, and the figures are the main thread's time per key
// (from the key's dispatch until the page has handled it) and its longest
// task while typing, with the readings of the text that came meanwhile.
//
//   node bench/web/editor_typing.mjs SITE_DIR [--bytes N] [--keys N]
//
// SITE_DIR is a built site (scripts/web --build-only: build-web/web/site).
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join, resolve } from "node:path";
import { spawnSync } from "node:child_process";
import { chromium } from "playwright-core";

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at >= 0 ? Number(args.splice(at, 2)[1]) : fallback;
};
const bytes = option("--bytes", 1 << 20);
const keys = option("--keys", 40);
const site = resolve(args[0]);

function Serve(dir) {
    const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
    return new Promise((ok) => {
        const s = createServer((req, res) => {
            const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
            const file = join(dir, path === "/" ? "index.html" : path);
            if (!file.startsWith(dir) || !existsSync(file)) return res.writeHead(404).end();
            res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
            res.end(readFileSync(file));
        });
        s.listen(0, "127.0.0.1", () => ok(s));
    });
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const browserPath = process.env.CHROMIUM ?? spawnSync("sh", ["-c", "command -v chromium"]).stdout.toString().trim();
const server = await Serve(site);
const browser = await chromium.launch({
    executablePath: browserPath,
    args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic"],
});
try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
    // Rows of notes, as long tunes have, to `bytes` in all.
    const row = "1: CDEC EF*G/ EF*G/d uC R CDEC\n2: dC RE F#3GAB uC dR CDEC EFGA\n";
    const text = row.repeat(Math.ceil(bytes / row.length)).slice(0, bytes);
    // Pasted, as a user brings in a long text: the editor reads the
    // clipboard's text from the paste event.
    await page.click("#editor .cm-content");
    await page.keyboard.press("Control+A");
    await page.evaluate((t) => {
        const data = new DataTransfer();
        data.setData("text/plain", t);
        document.querySelector("#editor .cm-content").dispatchEvent(
            new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);
    await page.waitForFunction((n) => window.speakerPage.analyzed().text?.length === n, text.length, { timeout: 60000 });
    await page.evaluate(() => {
        window.longest = 0;
        new PerformanceObserver((list) => {
            for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
        }).observe({ type: "longtask" });
    });
    const results = {};
    for (const [where, key] of [["end", "Control+End"], ["middle", null]]) {
        if (key) await page.keyboard.press(key);
        else await page.evaluate((at) => window.speakerPage.editor().dispatch({ selection: { anchor: at }, scrollIntoView: true }), text.length >> 1);
        await page.evaluate(() => (window.longest = 0));
        const times = [];
        for (let i = 0; i < keys; ++i) {
            const start = performance.now();
            await page.keyboard.type("CDEF"[i % 4]);
            times.push(performance.now() - start);
        }
        await page.waitForFunction(() => window.speakerPage.analyzed().text === window.speakerPage.text(), null, { timeout: 60000 });
        results[where] = { median: median(times), worst: Math.max(...times), longest: await page.evaluate(() => window.longest) };
    }
    console.log(`${(bytes / 1048576).toFixed(2)} MB of text, ${keys} keys typed at each place:`);
    for (const [where, r] of Object.entries(results))
        console.log(`  at the ${where}: ${r.median.toFixed(1)} ms a key (median), ${r.worst.toFixed(1)} ms the slowest; ` +
            `longest main-thread task ${r.longest.toFixed(0)} ms`);
} finally {
    await browser.close();
    server.close();
}

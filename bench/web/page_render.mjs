#!/usr/bin/env node
// The page's render of a tune in headless Chromium against the native
// speaker's, as a ratio measured in one run: each round renders the tune in
// the page (16-bit, as its downloads do: the worker's time, chunks
// included) and then natively (whole process, CPU time), and the figures
// are medians.
//
//   node bench/web/page_render.mjs SITE_DIR SPEAKER [TUNE] [--rounds N]
//
// SITE_DIR is a built site (scripts/web --build-only: build-web/web/site).
import { execFileSync, spawnSync } from "node:child_process";
import { resolve } from "node:path";
import { chromium } from "playwright-core";
import { Serve } from "./serve.mjs";

const args = process.argv.slice(2);
const roundsAt = args.indexOf("--rounds");
const rounds = roundsAt >= 0 ? Number(args.splice(roundsAt, 2)[1]) : 7;
const [siteArg, speaker, tune = "solo"] = args;
const site = resolve(siteArg);

function NativeMilliseconds() {
    const script = `import resource, subprocess
r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
subprocess.run(["${speaker}", "render", "${tune}", "-o", "-", "--format", "raw"], stdout=subprocess.DEVNULL, check=True)
r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
print((r1.ru_utime + r1.ru_stime - r0.ru_utime - r0.ru_stime) * 1000)`;
    return Number(execFileSync("python3", ["-c", script]).toString());
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const browserPath = process.env.CHROMIUM ?? spawnSync("sh", ["-c", "command -v chromium"]).stdout.toString().trim();
const server = await Serve(site);
const browser = await chromium.launch({
    executablePath: browserPath,
    args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
        "--disable-quic"],
});
try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.speakerPage?.analyzed().analysis);
    await page.selectOption("#tunes", tune);
    await page.waitForFunction((n) => window.speakerPage.analyzed().name === `${n}.tune`, tune);
    const inPage = [], whole = [], native = [];
    for (let r = 0; r < rounds; ++r) {
        const t = await page.evaluate(async () => {
            const start = performance.now();
            const h = await window.speakerPage.RenderHash();
            return { worker: h.milliseconds, whole: performance.now() - start };
        });
        inPage.push(t.worker);
        whole.push(t.whole);
        native.push(NativeMilliseconds());
    }
    const n = median(native);
    console.log(`${tune}: in the page ${median(inPage).toFixed(1)} ms in the worker, ${median(whole).toFixed(1)} ms ` +
        `until the page holds every sample; native ${n.toFixed(1)} ms CPU, whole process ` +
        `(${(median(inPage) / n).toFixed(2)}x, ${(median(whole) / n).toFixed(2)}x)`);
} finally {
    await browser.close();
    server.close();
}

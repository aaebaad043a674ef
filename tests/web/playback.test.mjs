// The sound: speed, the transport, what is played, seek, loop and volume.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, Align, Correlation, Load, Native, Onset, Open, Record, Reload, SampleRate, Sha256, Until, browser, pulse, site, work } from "./support.mjs";

UsePage();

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

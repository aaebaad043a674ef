// The piano roll and seeking on it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { UsePage, EditorText, Load, Open, Settled, TypeText } from "./support.mjs";

UsePage();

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
        // Where the sound is as the edit starts (the clock's reading, which
        // runs on from the worklet's last report by up to 0.1 s).
        const base = (await Playing()).seconds;
        const edited = Date.now();
        await TypeText(page, fixed);
        await page.waitForFunction((id) => window.speakerPage.playing()?.id > id, flat.id);
        const moved = await Playing();
        const since = (Date.now() - edited) / 1000;
        assert.equal(moved.text, fixed);
        assert.ok(moved.fromSeconds >= flat.fromSeconds && moved.fromSeconds < base + since + 0.1,
            `at ${moved.fromSeconds} s, from ${base} s within ${since} s`);
        assert.ok((await Total()) > newTotal * 1.5, `${await Total()} s after ${newTotal} s`);
        await page.click("#stop");
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("while the text has an error, the clock reads the roll's dimmed version and Loop start takes the clock there", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.focus("#roll");
        await page.keyboard.press("Shift+ArrowRight");
        await page.keyboard.press("ArrowRight");
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+Home");
        await page.keyboard.type("Q\n");
        await Settled(page);
        assert.equal(await page.isVisible("#rollnote"), true);
        assert.equal(await page.textContent("#clock"), "0:11.0 / 1:24.7");
        assert.equal(await page.getAttribute("#roll", "aria-valuemax"), "84.7");
        await page.click("#loop-start");
        assert.equal(await page.textContent("#loop-range"), "0:11.0 to 1:24.7");
        // Mended, the tune keeps that loop and the clock.
        await page.keyboard.press("Control+z");
        await Settled(page);
        assert.equal(await page.textContent("#loop-range"), "0:11.0 to 1:24.7");
        assert.equal(await page.textContent("#clock"), "0:11.0 / 1:24.7");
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

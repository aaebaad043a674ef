// The editor: the page's report of a text as speaker check's (under the
// Engine control too), a tune with errors, the editor's own behaviour, the
// sounding notes in it.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, ClickAt, EditorText, Load, Open, Selection, Settled, TypeText, broken, origin, speaker, work } from "./support.mjs";

UsePage();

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

    test("while the text has an error, the roll's dimmed version still frames the cursor's note, and a click on a note finds its letter", async () => {
        const page = await Open();
        await TypeText(page, text);
        await Settled(page);
        const Marks = () => page.evaluate(() => window.speakerPage.rollMarks());
        // A row with an error above the notes: every letter one row down.
        await page.keyboard.press("Control+Home");
        await page.keyboard.type("Q");
        await page.keyboard.press("Enter");
        await Settled(page);
        assert.equal(await page.isVisible("#rollnote"), true);
        const typed = await EditorText(page);
        await ClickAt(page, typed.indexOf("*D") + 1);
        assert.deepEqual(await Marks(), [1]);
        await ClickAt(page, typed.indexOf("Q"));
        assert.deepEqual(await Marks(), []);
        const spot = await page.evaluate(() => window.speakerPage.NoteOnPage(2));
        await page.mouse.click(spot.x, spot.y);
        const c = typed.indexOf("D C") + 2;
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

    test("typed over while playing, with an error that leaves the version playing, the marks stay on its letters where they moved", async () => {
        const page = await Open();
        const a = await Analysis(page);
        await page.click("#play");
        await page.waitForFunction(() => window.speakerPage.playing()?.seconds > 0.3, null, { timeout: 15000 });
        // A row above the notes: every letter one row down, and the text has an error.
        await page.click("#editor .cm-content");
        await page.keyboard.press("Control+Home");
        await page.keyboard.type("Q");
        await page.keyboard.press("Enter");
        await Settled(page);
        assert.ok((await page.evaluate(() => window.speakerPage.analyzed().analysis.errors)) > 0);
        assert.equal(await page.evaluate(() => window.speakerPage.playing()?.text), text);
        await page.waitForSelector("#editor .cm-sounding");
        const shown = await Marks(page);
        const seconds = await page.evaluate(() => window.speakerPage.playing().seconds);
        const moved = shown.map(({ voice, line, column }) => ({ voice, line: line - 1, column }));
        const candidates = [0, 0.05, 0.1, 0.2].map((back) => JSON.stringify(Expected(a, seconds - back)));
        assert.ok(candidates.includes(JSON.stringify(moved)), `${JSON.stringify(shown)} at ${seconds} s`);
        for (const m of moved) assert.equal(shown.find((s) => s.voice === m.voice).text, Letter(m));
        await page.click("#stop");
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

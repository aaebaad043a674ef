// The page as a whole: its help, its layout, its accessibility.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, ClickAt, EditorText, Load, Open, Selection, Settled, TypeText, root, speaker, tunes, work } from "./support.mjs";

UsePage();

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
            title: box("header h1"), tagline: box("header .tagline"),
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
        // What the page is, in a line at the top, on the title's row.
        assert.match(await page.textContent("header .tagline"), /^Write a tune for the PC speaker/);
        assert.ok(b.tagline.top < b.title.bottom && b.tagline.left >= b.title.right, JSON.stringify([b.title, b.tagline]));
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
        assert.ok(first.tagline.bottom <= first.editor.top && first.tagline.right <= first.width, JSON.stringify(first.tagline));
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

    test("an error typed moves neither the editor's panel nor the roll: the roll's word on it lies over the roll", async () => {
        for (const [width, height] of [[1366, 850], [390, 844]]) {
            const page = await Open();
            await page.setViewportSize({ width, height });
            await Load(page, "duet");
            const before = await Boxes(page);
            const panel = await page.$eval(".edit", (e) => e.getBoundingClientRect().bottom);
            await page.click("#editor .cm-content");
            await page.keyboard.press("Control+Home");
            await page.keyboard.type("1: C uuuuuC\n");  // an octave too high: a long message
            await Settled(page);
            assert.equal(await page.isVisible("#rollnote"), true);
            const b = await Boxes(page);
            const note = await page.$eval("#rollnote", (e) => e.getBoundingClientRect().toJSON());
            if (width > 900) assert.equal(await page.$eval(".edit", (e) => e.getBoundingClientRect().bottom), panel, `${width}`);
            // On a phone the lines under the editor (the cursor's problem, the summary) may grow a little.
            assert.ok(Math.abs(b.roll.top - before.roll.top) < 30, `${width}: ${before.roll.top} to ${b.roll.top}`);
            assert.ok(note.top >= b.roll.top && note.bottom <= b.roll.bottom && note.right <= b.roll.right, `${width}: ${JSON.stringify(note)}`);
            assert.deepEqual(page.problems, []);
            await page.close();
        }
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

// The work kept across reloads, and share links.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, Compose, EditorText, Load, Native, Open, Reload, Settled, Sha256, Shown, browser, mine, origin, work } from "./support.mjs";

UsePage();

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
        // So does a reload with the page's own link in the address.
        await page.click("#share");
        await page.waitForFunction(() => location.hash.startsWith("#z="));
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

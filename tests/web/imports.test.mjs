// Files brought into the page (chosen or dropped) read as speaker import
// reads them.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, EditorText, Load, Native, Open, Settled, TypeText, speaker, work } from "./support.mjs";

UsePage();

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

    test("a tune file, chosen or dropped, opens as it is under its own name, and Undo brings back the work it replaced", async () => {
        const page = await Open();
        await page.fill("#name", "mine.tune");
        await TypeText(page, "1: CDEC\n");
        await Settled(page);
        const old = "# kept from long ago\ntick 150\n1: CDE F\n2: dC\n";
        await Drop(page, "old.tune", old);
        await Imported(page, "old.tune");
        assert.equal(await EditorText(page), old);
        assert.match(await page.textContent("#status"), /^Opened old\.tune\. Your own tune was replaced\./);
        await page.click("#undo");
        await Imported(page, "mine.tune");
        assert.equal(await EditorText(page), "1: CDEC\n");
        await Choose(page, "Other.TUNE", "1: G\n");
        await Imported(page, "Other.TUNE");
        assert.equal(await EditorText(page), "1: G\n");
        // Not text: said in one line, and the editor keeps its tune.
        await Drop(page, "broken.tune", Buffer.from([0xff, 0xfe, 0x00, 0x31]));
        await page.waitForFunction(() => /^broken\.tune: /.test(document.getElementById("status").textContent));
        assert.equal(await EditorText(page), "1: G\n");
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

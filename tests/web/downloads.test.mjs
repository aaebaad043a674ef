// What the page writes: renders, MIDI, the DOS program, the roll's pictures,
// and the names they are saved under, equal to what speaker writes.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { UsePage, EditorText, Load, Native, Open, SampleRate, Settled, Sha256, TypeText, root, speaker, tunes, work } from "./support.mjs";

UsePage();

describe("renders", () => {
    for (const name of tunes) {
        test(`${name}: the page's 16-bit render equals speaker render`, async () => {
            const page = await Open();
            await Load(page, name);
            const got = await page.evaluate(() => window.speakerPage.RenderHash());
            const want = Native(["render", name, "--format", "raw", "-o", "-", "-q"]);
            assert.equal(got.samples, want.length / 2);
            assert.equal(got.sha256, Sha256(want));
            assert.deepEqual(page.problems, []);
            await page.close();
        });
    }

    test("the controls: speaker model, speed and a muted voice, as on the command line", async () => {
        const page = await Open();
        await Load(page, "trio");
        await page.selectOption("#model", "flat");
        await page.fill("#speed", "1.5");
        await page.check('[data-voice="2"]');
        await page.selectOption("#engine", "pulse");
        const got = await page.evaluate(() => window.speakerPage.RenderHash({ endSeconds: 6 }));
        const want = Native(["render", "trio", "--format", "raw", "-o", "-", "-q", "--speaker", "flat",
            "--speed", "1.5", "--mute", "2", "--engine", "pulse", "--end-time", "6"]);
        assert.equal(got.samples, want.length / 2);
        assert.equal(got.sha256, Sha256(want));
        await page.close();
    });

    test("a window of the render is that stretch of the whole, and says where the sound ends", async () => {
        const page = await Open();
        await Load(page, "trio");
        const whole = Native(["render", "trio", "--format", "raw", "-o", "-", "-q"]);
        const total = whole.length / 2;
        for (const [from, to] of [[0, 72000], [72000, 150001], [total - 1000, total + 5000], [total + 10, total + 20]]) {
            const got = await page.evaluate((w) => window.speakerPage.RenderHash(w), { fromSample: from, toSample: to });
            const want = whole.subarray(Math.min(from, total) * 2, Math.min(to, total) * 2);
            assert.equal(got.samples, want.length / 2, `${from}..${to}`);
            assert.equal(got.sha256, Sha256(want), `${from}..${to}`);
            assert.equal(got.ended, to > total, `${from}..${to}`);
        }
        await page.close();
    });

    test("the WAV download is the file speaker render writes", async () => {
        const page = await Open();
        await Load(page, "duet");
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#wav")]);
        assert.equal(download.suggestedFilename(), "duet.wav");
        const wav = readFileSync(await download.path());
        assert.equal(wav.toString("latin1", 0, 4), "RIFF");
        assert.equal(wav.toString("latin1", 8, 16), "WAVEfmt ");
        assert.equal(wav.readUInt16LE(22), 1);  // mono
        assert.equal(wav.readUInt32LE(24), SampleRate);
        assert.equal(wav.readUInt16LE(34), 16);
        assert.equal(wav.toString("latin1", 36, 40), "data");
        const want = Native(["render", "duet", "--format", "raw", "-o", "-", "-q"]);
        assert.equal(wav.readUInt32LE(40), want.length);
        assert.equal(Sha256(wav.subarray(44)), Sha256(want));
        Native(["render", "duet", "-o", join(work, "duet.wav"), "-q"]);
        assert.equal(Sha256(wav), Sha256(readFileSync(join(work, "duet.wav"))));
        await page.close();
    });
});

// The MIDI download against `speaker export` of the same text, saved under
// the page's name (the file names the tune by it) in a folder of its own.
describe("MIDI download", () => {
    function NativeMidi(name, text, args = []) {
        const dir = mkdtempSync(join(work, "midi-"));
        writeFileSync(join(dir, name), text);
        Native(["export", name, "-o", "f.mid", "-q", ...args], { cwd: dir });
        return readFileSync(join(dir, "f.mid"));
    }

    async function DownloadMidi(page) {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click("#midi")]);
        return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    }

    test("each built-in tune's download is the file speaker export writes", async () => {
        const page = await Open();
        for (const name of tunes) {
            await Load(page, name);
            const got = await DownloadMidi(page);
            assert.equal(got.name, `${name}.mid`);
            const want = NativeMidi(`${name}.tune`, await EditorText(page));
            assert.equal(got.bytes.toString("latin1", 0, 4), "MThd", name);
            assert.equal(Sha256(got.bytes), Sha256(want), name);
        }
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("with a voice muted, the download holds every voice, as export writes it, and says so", async () => {
        const page = await Open();
        await Load(page, "trio");
        const got = await DownloadMidi(page);
        assert.doesNotMatch(await page.textContent("#status"), /every voice/);
        await page.check('[data-voice="2"]');
        const muted = await DownloadMidi(page);
        assert.equal(Sha256(muted.bytes), Sha256(got.bytes));
        assert.match(await page.textContent("#status"), /it holds every voice, the muted ones too/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("an edited tune at speed 1.5, and none while the tune has errors", async () => {
        const page = await Open();
        const text = "engine pulse\ntick 150\n1: CDEC *G/ uC R\n2: dC RE F#3GAB\n";
        await page.fill("#name", "edited.tune");
        await TypeText(page, "1: C uuuE\n");
        await Settled(page);
        assert.equal(await page.isDisabled("#midi"), true);
        assert.equal(await page.isDisabled("#wav"), true);
        await page.fill("#speed", "1.5");
        await TypeText(page, text);
        await Settled(page);
        assert.equal(await page.isDisabled("#midi"), false);
        const got = await DownloadMidi(page);
        assert.equal(got.name, "edited.mid");
        assert.equal(Sha256(got.bytes), Sha256(NativeMidi("edited.tune", text, ["--speed", "1.5"])));
        // The speed is in the file: at speed 1 it differs.
        assert.notEqual(Sha256(got.bytes), Sha256(NativeMidi("edited.tune", text)));
        // Another engine than the tune's own, as export --engine.
        await page.selectOption("#engine", "wave");
        await Settled(page);
        const wave = await DownloadMidi(page);
        assert.equal(Sha256(wave.bytes), Sha256(NativeMidi("edited.tune", text, ["--speed", "1.5", "--engine", "wave"])));
        assert.notEqual(Sha256(wave.bytes), Sha256(got.bytes));
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

// The DOS program, against `speaker export` of the same text (cmp), saved
// under the page's name in a folder of its own.
describe("DOS download", () => {
    function NativeExport(name, text, output, args = []) {
        const dir = mkdtempSync(join(work, "export-"));
        writeFileSync(join(dir, name), text);
        Native(["export", name, "-o", output, "-q", ...args], { cwd: dir });
        return readFileSync(join(dir, output));
    }

    async function DownloadFrom(page, button) {
        const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
        return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
    }

    test("each built-in tune's program is the .COM speaker export writes; at another speed, the calibrated one", async () => {
        const page = await Open();
        for (const name of tunes) {
            await Load(page, name);
            const got = await DownloadFrom(page, "#dos");
            assert.equal(got.name, `${name}.com`);
            assert.ok(got.bytes.equals(NativeExport(`${name}.tune`, await EditorText(page), `${name}.com`)), name);
            assert.match(await page.textContent("#status"), new RegExp(`^Wrote ${name}\\.com \\(a \\.COM program of ${got.bytes.length} bytes\\)\\.$`));
        }
        // Another engine, at speed 1.5: export --engine pulse --calibrate --speed 1.5.
        await page.fill("#speed", "1.5");
        await page.selectOption("#engine", "pulse");
        await Settled(page);
        const fast = await DownloadFrom(page, "#dos");
        const want = NativeExport("duet.tune", await EditorText(page), "duet.com", ["--engine", "pulse", "--calibrate", "--speed", "1.5"]);
        assert.ok(fast.bytes.equals(want));
        assert.match(await page.textContent("#status"), /calibrated to speed 1\.5/);
        assert.deepEqual(page.problems, []);
        await page.close();
    });

    test("a name DOS will not run is saved as given and said so, as export warns", async () => {
        const page = await Open();
        await Load(page, "solo");
        await page.fill("#name", "my solo.tune");
        await Settled(page);
        const got = await DownloadFrom(page, "#dos");
        assert.equal(got.name, "my solo.com");
        const dir = mkdtempSync(join(work, "export-"));
        writeFileSync(join(dir, "my solo.tune"), await EditorText(page));
        const run = spawnSync(speaker, ["export", "my solo.tune", "-o", "my solo.com"], { cwd: dir, encoding: "utf8" });
        assert.ok(got.bytes.equals(readFileSync(join(dir, "my solo.com"))));
        const warning = run.stderr.match(/warning: (DOS will not run .*)$/m)[1];
        assert.ok((await page.textContent("#status")).includes(warning), warning);
        await page.close();
    });
});

// The names downloads are saved as: a tune's name holding a path's separator
// or a sign that file systems refuse is saved under the name reported.
describe("download names", () => {
    test("a name with '/' and other signs is saved under the name the status line reports", async () => {
        for (const [name, saved] of [["songs/trio.tune", "songs_trio"], ['a:b*c?"d<e>f|g\\h.tune', "a_b_c__d_e_f_g_h"], ["..hidden.tune", "hidden"]]) {
            // A page each: the browser holds back a page's downloads after ten.
            const page = await Open();
            await Load(page, "trio");
            await page.fill("#name", name);
            await Settled(page);
            for (const [button, extension] of [["#wav", ".wav"], ["#midi", ".mid"], ["#dos", ".com"], ["#png", ".png"], ["#svg", ".svg"]]) {
                const [download] = await Promise.all([page.waitForEvent("download"), page.click(button)]);
                assert.equal(download.suggestedFilename(), saved + extension, `${name} ${button}`);
                const status = await page.textContent("#status");
                assert.ok(status.startsWith(`Wrote ${download.suggestedFilename()} (`), `${name} ${button}: ${status}`);
            }
            assert.deepEqual(page.problems, []);
            await page.close();
        }
    });
});

// The piano roll as pictures: the canvas as PNG, and the same drawing as SVG.
describe("piano roll pictures", () => {
    test("the PNG is the canvas; the SVG parses and holds one shape per note, in its voice's colour", async () => {
        const page = await Open();
        await page.fill("#name", "notes.tune");
        await TypeText(page, "engine pulse\ntick 120\n1: CC*D E\n2: dC*C R\n3: ddG ddA\n");
        await Settled(page);
        const canvas = await page.evaluate(() => ({ width: document.getElementById("roll").width, height: document.getElementById("roll").height }));
        const [png] = await Promise.all([page.waitForEvent("download"), page.click("#png")]);
        assert.equal(png.suggestedFilename(), "notes.png");
        const pngPath = await png.path();
        const bytes = readFileSync(pngPath);
        assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])));
        assert.equal(bytes.toString("latin1", 12, 16), "IHDR");
        assert.deepEqual({ width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) }, canvas);
        // An independent reader takes it whole.
        const probe = JSON.parse(execFileSync("ffprobe", ["-v", "error", "-show_streams", "-of", "json", pngPath], { encoding: "utf8" }));
        assert.equal(probe.streams[0].codec_name, "png");
        assert.equal(probe.streams[0].width, canvas.width);

        const [svg] = await Promise.all([page.waitForEvent("download"), page.click("#svg")]);
        assert.equal(svg.suggestedFilename(), "notes.svg");
        // Python's XML parser: the notes, with their voices, pitches and colours.
        const read = execFileSync("python3", ["-c", `
import sys, json, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = "{http://www.w3.org/2000/svg}"
assert root.tag == ns + "svg", root.tag
notes = [(int(r.get("data-voice")), int(r.get("data-pitch")), r.get("fill")) for r in root.iter(ns + "rect") if r.get("class") == "note"]
print(json.dumps({"width": root.get("width"), "notes": notes}))
`, await svg.path()], { encoding: "utf8" });
        const got = JSON.parse(read);
        const analysis = await page.evaluate(() => [...window.speakerPage.analyzed().analysis.notes]);
        const want = [];
        for (let i = 0; i < analysis.length; i += 4) want.push([analysis[i], analysis[i + 1]]);
        assert.deepEqual(got.notes.map(([v, p]) => [v, p]), want);
        const colours = { 1: "#1f5fa8", 2: "#c2571a", 3: "#2e7d32" };
        for (const [v, , fill] of got.notes) assert.equal(fill, colours[v]);
        assert.equal(Number(got.width), await page.evaluate(() => document.getElementById("roll").clientWidth));
        assert.match(await page.textContent("#status"), /^Wrote notes\.svg \(the piano roll as shown, 8 notes\)\.$/);
        // A muted voice is drawn muted in both.
        await page.check('[data-voice="2"]');
        const muted = await page.evaluate(() => window.speakerPage.RollSvg());
        assert.equal((muted.match(/class="note" data-voice="2"[^>]*fill="#cfcdc4"/g) ?? []).length, 2);
        assert.deepEqual(page.problems, []);
        await page.close();
    });
});

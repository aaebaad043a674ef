#!/usr/bin/python3
"""How many tunes of some ABC files speaker import takes, and of those how many
start voice 1's notes where abc2midi starts them, on the same pitches.

    bench/imports/abc_agreement.py build/cli/speaker FILE.abc... [--plain] [-v]

Each tune (X:N) is imported with --tune N and read back with score --notes;
abc2midi's MIDI file is read with mido, its first track's first channel,
the highest note of each start. A start agrees within 1.2% of its time and
30 ms (the engine's whole ticks stretch a tune by up to about 1%). --plain
hands abc2midi the tunes without what speaker leaves out by design and
abc2midi plays: grace notes, ~ and T ornaments, %%MIDI lines and the swing it
gives hornpipes. Needs abc2midi and python3-mido (scripts/install-deps test).
"""
import os
import re
import subprocess
import sys
import tempfile

import mido

NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]


def name(key):  # as score --notes names the speaker's nearest pitch: MIDI 60 is C2
    return NAMES[(key - 36) % 12] + str((key - 36) // 12)


def midi_voice1(path):
    song = mido.MidiFile(path)
    tempos = []
    for track in song.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "set_tempo":
                tempos.append((tick, m.tempo))
    tempos.sort()

    def seconds(tick):
        s, last, now = 0.0, 0, 500000
        for at, tempo in tempos:
            if at >= tick:
                break
            s += (at - last) * now / 1e6 / song.ticks_per_beat
            last, now = at, tempo
        return s + (tick - last) * now / 1e6 / song.ticks_per_beat

    for track in song.tracks:
        tick, channel, highest = 0, -1, {}
        for m in track:
            tick += m.time
            if m.type != "note_on" or m.velocity == 0:
                continue
            if channel < 0:
                channel = m.channel
            if m.channel != channel:
                continue
            at = tick  # a chord's notes a few ticks apart are one start
            if highest and tick - max(highest) < song.ticks_per_beat / 16:
                at = max(highest)
            highest[at] = max(highest.get(at, 0), m.note)
        if highest:
            first = seconds(min(highest))
            return [(seconds(t) - first, name(k)) for t, k in sorted(highest.items())]
    return []


def tune_voice1(notes):
    out = []
    for line in notes.splitlines():
        f = line.split()
        if len(f) < 7 or "." not in f[3] or f[6] == "-":
            continue
        try:
            out.append((float(f[3]), f[6].strip("()")))
        except ValueError:
            continue
    return [(t - out[0][0], n) for t, n in out] if out else out


def plain(text):
    lines = []
    for line in text.split("\n"):
        if line.startswith("%%MIDI") or re.match(r"R:\s*hornpipe", line, re.I):
            continue
        if not re.match(r"^([A-Za-z]:|%)", line):
            line = re.sub(r"\{[^}]*\}", "", line)
            line = re.sub(r"[T~](?=[=^_]*[A-Ga-g])", "", line)
        lines.append(line)
    return "\n".join(lines)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    speaker, files = os.path.abspath(args[0]), [os.path.abspath(a) for a in args[1:]]
    verbose, use_plain = "-v" in sys.argv, "--plain" in sys.argv
    tunes = imported = agree = 0
    with tempfile.TemporaryDirectory() as d:
        run = lambda cmd: subprocess.run(cmd, cwd=d, capture_output=True, text=True, errors="replace")
        for f in files:
            text = open(f, errors="replace").read()
            reference = f
            if use_plain:
                reference = os.path.join(d, "plain.abc")
                with open(reference, "w") as out:
                    out.write(plain(text))
            for n in re.findall(r"^X:\s*(\d+)", text, re.M):
                tunes += 1
                tag = f"{os.path.basename(f)} X:{n}"
                r = run([speaker, "import", f, "--tune", n, "-q", "-o", "t.tune", "--force"])
                if r.returncode != 0:
                    first = r.stderr.strip().splitlines()[0] if r.stderr.strip() else "?"
                    print(f"FAIL  {tag}: {first}")
                    continue
                imported += 1
                ref = os.path.join(d, "ref.mid")
                if os.path.exists(ref):
                    os.remove(ref)
                run(["abc2midi", reference, n, "-o", ref])
                theirs = midi_voice1(ref) if os.path.exists(ref) else []
                ours = tune_voice1(run([speaker, "score", "--notes", "t.tune"]).stdout)
                missed = [(t, k) for t, k in theirs
                          if not any(abs(x - t) <= 0.012 * t + 0.03 and y == k for x, y in ours)]
                if theirs and not missed:
                    agree += 1
                    if verbose:
                        print(f"OK    {tag} ({len(theirs)} starts)")
                else:
                    shown = ", ".join(f"{k} at {t:.3f} s" for t, k in missed[:3])
                    print(f"DIFF  {tag}: {len(missed)} of {len(theirs)} starts missed, first {shown}")
    print(f"{tunes} tunes, {imported} imported, {agree} agree with abc2midi")


if __name__ == "__main__":
    main()

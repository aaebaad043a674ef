#!/usr/bin/python3
"""How often speaker import finds the upbeat an ABC tune writes, in the MIDI
file abc2midi makes of it.

    bench/imports/abc_upbeats.py build/cli/speaker FILE.abc... [-v]

Each tune (X:N) goes through abc2midi and speaker import. The tune's upbeat
is what its first voice plays before its first bar line (one that follows a
note or rest), where that is shorter than a bar; the import's is its
'# Upbeat:' line, in the beats of the time signature abc2midi wrote (the
last one at tick 0). Counts: found (the import names one), correct (the
same length), wrong (another length, or one where the tune has none),
missed (the tune has one, the import none). Tunes without a meter (M:none)
are left out. Needs abc2midi and python3-mido (scripts/install-deps test).
"""
import os
import re
import subprocess
import sys
import tempfile
from fractions import Fraction

import mido


def tunes(path):
    text = open(path, encoding="latin-1").read()
    for block in re.split(r"\n(?=X:)", text):
        m = re.match(r"X:\s*(\d+)", block)
        if m:
            yield int(m.group(1)), block


def meter(field):
    field = field.strip()
    if field in ("C", "C|"):
        return Fraction(4, 4) if field == "C" else Fraction(2, 2)
    m = re.match(r"(\d+)/(\d+)", field)
    return Fraction(int(m.group(1)), int(m.group(2))) if m else None


NOTE = re.compile(r"[_^=]*[A-Ga-gzxZ][,']*(\d*)(/*)(\d*)")


def note_length(m, unit):
    num = int(m.group(1)) if m.group(1) else 1
    slashes, den = m.group(2), m.group(3)
    if not slashes:
        return unit * num
    if den:
        return unit * num / int(den)
    return unit * num / (2 ** len(slashes))


def written_upbeat(block):
    """(bar, upbeat) in whole notes, or None where the tune has no meter."""
    bar, unit, body = None, None, []
    in_body, voice = False, None
    for line in block.splitlines():
        if not in_body:
            if line.startswith("M:"):
                bar = meter(line[2:])
            elif line.startswith("L:"):
                unit = Fraction(line[2:].strip().split()[0])
            elif line.startswith("K:"):
                in_body = True
            continue
        if line.startswith("%") or re.match(r"[A-Za-z]:", line) and not line.startswith("V:"):
            continue
        if line.startswith("V:"):
            if voice is not None and body:
                break  # the first voice's music is read
            voice = line
            continue
        body.append(line.split("%")[0])
    if bar is None:
        return None
    if unit is None:
        unit = Fraction(1, 16) if bar < Fraction(3, 4) else Fraction(1, 8)
    music = " ".join(body)
    music = re.sub(r'"[^"]*"|![^!]*!|\{[^}]*\}|\[[A-Za-z]:[^\]]*\]', "", music)
    length, i, tuplet = Fraction(0), 0, None
    broken = None  # the factor the next note takes from a > or <
    while i < len(music):
        c = music[i]
        if c in "|:[]" and re.match(r"\[?[|:\]]", music[i:]) and not re.match(r"\[[_^=A-Ga-gz]", music[i:]):
            if length > 0:
                break
            i += 1
            continue
        if c == "(" and i + 1 < len(music) and music[i + 1].isdigit():
            p = int(music[i + 1])
            tuplet = [Fraction({2: 3, 3: 2, 4: 3, 6: 2}.get(p, 2), p), p]
            i += 2
            continue
        if c == "[":  # a chord: its first note's length
            end = music.find("]", i)
            m = NOTE.search(music, i)
            after = re.match(r"(\d*)(/*)(\d*)", music[end + 1:])
            n = note_length(m, unit) if m else Fraction(0)
            n = n * note_length(after, Fraction(1))
            length += apply(n, tuplet, broken)
            broken = None
            tuplet = step(tuplet)
            i = end + 1 + len(after.group(0))
            continue
        m = NOTE.match(music, i)
        if m and m.group(0):
            n = note_length(m, unit)
            j = m.end()
            rhythm = re.match(r"[<>]+", music[j:])
            factor = broken
            if rhythm:
                r = rhythm.group(0)
                half = Fraction(1, 2 ** len(r))
                factor = (2 - half) if r[0] == ">" else half
                broken = (half if r[0] == ">" else 2 - half)
                j += len(r)
            else:
                broken = None
            length += apply(n, tuplet, factor)
            tuplet = step(tuplet)
            i = j
            continue
        i += 1
    return bar, (length if 0 < length < bar else Fraction(0))


def apply(n, tuplet, factor):
    if tuplet:
        n = n * tuplet[0]
    if factor:
        n = n * factor
    return n


def step(tuplet):
    if not tuplet:
        return None
    tuplet[1] -= 1
    return tuplet if tuplet[1] > 0 else None


def imported_upbeat(speaker, mid):
    """The import's upbeat in whole notes (0 for none)."""
    song = mido.MidiFile(mid)
    beat = Fraction(1, 4)
    for track in song.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "time_signature" and tick == 0:
                beat = Fraction(1, m.denominator)
    out = subprocess.run([speaker, "import", mid, "-q"], capture_output=True, text=True).stdout
    m = re.search(r"^# Upbeat: (\d+(?:/\d+)?) beats? ", out, re.M)
    return beat * Fraction(m.group(1)) if m else Fraction(0)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    verbose = "-v" in sys.argv
    speaker, files = args[0], args[1:]
    counts = {"tunes": 0, "written": 0, "found": 0, "correct": 0, "wrong": 0, "missed": 0}
    with tempfile.TemporaryDirectory() as tmp:
        for path in files:
            for number, block in tunes(path):
                read = written_upbeat(block)
                if read is None:
                    continue
                bar, written = read
                mid = os.path.join(tmp, "tune.mid")
                subprocess.run(["abc2midi", path, str(number), "-o", mid], capture_output=True)
                if not os.path.exists(mid):
                    continue
                found = imported_upbeat(speaker, mid)
                os.remove(mid)
                counts["tunes"] += 1
                counts["written"] += written > 0
                counts["found"] += found > 0
                verdict = ("correct" if found == written else "wrong") if found > 0 else \
                          ("missed" if written > 0 else "")
                if verdict:
                    counts[verdict] += 1
                if verbose:
                    print(f"{os.path.basename(path)} X:{number}: bar {bar}, written {written}, found {found}"
                          + (f": {verdict}" if verdict else ""))
    print(" ".join(f"{k} {v}" for k, v in counts.items()))


if __name__ == "__main__":
    main()

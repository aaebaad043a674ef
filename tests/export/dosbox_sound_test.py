#!/usr/bin/env python3
"""An exported program as a listener hears it in DOSBox.

DOSBox runs headless (SDL's dummy video, its disk audio driver writing the
mixer's output to a file) a three-note tune exported to a .COM. The capture's
pitches give the speed of the emulated CPU; `speaker render` at that speed
must then give the same pitches and the same note times.

    dosbox_sound_test.py SPEAKER DOSBOX
"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import wave

from dosbox_conf import write_conf

RATE = 48000
WINDOW = RATE // 10  # 0.1 s
TUNE = "engine pulse\ntick 2000\n1: dCEG\n"  # three notes of 300,000 samples each
NOTE_SAMPLES = 150 * 2000
ENGINE_RATE = 108000
FIRST_INCREMENT = 319  # pitch 37, the C of octave 3, in PulseSynth's table


def frequency(x):
    """Cycles per sample, from rising crossings with hysteresis; 0 if none."""
    mean = sum(x) / len(x)
    swing = (max(x) - min(x)) * 0.2
    if swing < 2:
        return 0.0
    state, ups = None, []
    for i, v in enumerate(x):
        if v - mean > swing and state != 1:
            if state == 0:
                ups.append(i)
            state = 1
        elif v - mean < -swing and state != 0:
            state = 0
    return (len(ups) - 1) / (ups[-1] - ups[0]) if len(ups) >= 3 else 0.0


def notes(x):
    """The pitch (Hz) of each note and the time (s) each one starts, from
    windows of 0.1 s: a note is a run of windows within 3% of each other."""
    runs = []
    for w in range(0, len(x) - WINDOW, WINDOW):
        f = frequency(x[w:w + WINDOW]) * RATE
        if f == 0:
            continue
        if runs and abs(f / runs[-1]["freqs"][-1] - 1) < 0.03:
            runs[-1]["freqs"].append(f)
        else:
            runs.append({"start": w / RATE, "freqs": [f]})
    # Windows across a change of note make runs of their own: keep notes.
    return [(statistics.median(r["freqs"]), r["start"]) for r in runs if len(r["freqs"]) >= 4]


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def main():
    # Run from a temporary folder: a path given relative to here is made whole.
    speaker, dosbox = (os.path.abspath(a) if os.sep in a else a for a in sys.argv[1:3])
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "p.tune"), "w") as f:
            f.write(TUNE)
        subprocess.run([speaker, "export", "p.tune", "-o", "P.COM", "-q"], cwd=d, check=True)
        write_conf(os.path.join(d, "dosbox.conf"), d, 20000, ["P.COM"], f"rate={RATE}\nblocksize=2048", pcrate=RATE)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
                   SDL_DISKAUDIOFILE=os.path.join(d, "capture.raw"),
                   # The disk driver's pace: one 2048-frame block per 42 ms,
                   # the block's own length, so the capture runs in real time.
                   SDL_DISKAUDIODELAY="42")
        subprocess.run([dosbox, "-conf", "dosbox.conf", "-noconsole"], cwd=d, env=env, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        raw = open(os.path.join(d, "capture.raw"), "rb").read()
        samples = struct.unpack("<%dh" % (len(raw) // 2), raw[: len(raw) // 2 * 2])[0::2]
        heard = notes(list(samples))
        if len(heard) != 3:
            fail(f"heard {len(heard)} notes, not 3: {heard}")

        # The speed of the emulated CPU, from the first note.
        speed = heard[0][0] / (FIRST_INCREMENT * ENGINE_RATE / 65536)
        print(f"DOSBox at cycles=fixed 20000 plays PulseSynth at {speed * ENGINE_RATE:.0f} samples per second "
              f"(speed {speed:.4f})")

        subprocess.run([speaker, "render", "p.tune", "-o", "r.wav", "--speed", f"{speed:.4f}",
                        "--samplerate", str(RATE), "--speaker", "flat", "-q"], cwd=d, check=True)
        w = wave.open(os.path.join(d, "r.wav"))
        rendered = notes(list(struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))))
        if len(rendered) != 3:
            fail(f"the render has {len(rendered)} notes, not 3: {rendered}")

        note_seconds = NOTE_SAMPLES / (ENGINE_RATE * speed)
        for i, ((fh, th), (fr, tr)) in enumerate(zip(heard, rendered)):
            if abs(fh / fr - 1) > 0.03:  # half a semitone
                fail(f"note {i + 1}: heard {fh:.1f} Hz, rendered {fr:.1f} Hz")
            # Note times from the first note on, to within two windows.
            if abs((th - heard[0][1]) - (tr - rendered[0][1])) > 2 * WINDOW / RATE:
                fail(f"note {i + 1} starts at {th - heard[0][1]:.2f} s, rendered {tr - rendered[0][1]:.2f} s")
            print(f"note {i + 1}: heard {fh:.1f} Hz at {th - heard[0][1]:.2f} s, rendered {fr:.1f} Hz at "
                  f"{tr - rendered[0][1]:.2f} s (a note lasts {note_seconds:.2f} s)")


main()

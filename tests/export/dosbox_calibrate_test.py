#!/usr/bin/env python3
"""Calibrated programs keep time in DOSBox, whose timer runs in real time.

DOSBox runs headless a WaveSynth and a PulseSynth tune of about three
seconds, each exported with --calibrate, at CPU speeds below and above
the one at which the engine's own timing keeps the rate. The batch file
writes a marker file before and after each program; the time between the
two markers, by the host's stamps on them, must be within 20% of what
`speaker info` says the tune lasts, and the program must say it reached its
rate.

    dosbox_calibrate_test.py SPEAKER DOSBOX
"""
import json
import os
import subprocess
import sys
import tempfile

from dosbox_conf import write_conf

TUNES = {
    # 9 notes of 150 x 240 samples at 108,000 a second: 3.0 s
    "PULSE": "engine pulse\ntick 240\n1: dCDEFGABuCD\n2: dGGGGCCCCC\n",
    # 8 notes of 111 x 241 samples at 72,000 a second: 2.97 s
    "WAVE": "engine wave\ntick 240\n1: dCDEFGABC\n2: dEEEEGGGG\n3: ddCCCCCCCC\n",
}
# The programs each speed runs: at 12000 cycles PulseSynth's engine timing
# plays at about 0.8 of its rate, so that the calibration shortens its waits;
# at 20000 and 200000 it lengthens them.
CYCLES = {12000: ["PULSE"], 20000: list(TUNES), 200000: list(TUNES)}
TOLERANCE = 0.2


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def run_dosbox(dosbox, d, cycles, names):
    """Runs the programs one after another; returns each one's wall seconds."""
    for f in os.listdir(d):
        if f.endswith(".TXT"):
            os.remove(os.path.join(d, f))
    lines = []
    for n in names:
        lines += [f"echo go > {n}.GO", f"{n}.COM > {n}.TXT", f"echo end > {n}.END"]
    write_conf(os.path.join(d, "dosbox.conf"), d, cycles, lines, "nosound=true")
    for n in names:
        for ext in (".GO", ".END"):
            if os.path.exists(os.path.join(d, n + ext)):
                os.remove(os.path.join(d, n + ext))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    try:
        subprocess.run([dosbox, "-conf", "dosbox.conf", "-noconsole"], cwd=d, env=env, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    except subprocess.TimeoutExpired:
        fail(f"DOSBox at cycles=fixed {cycles} did not finish within 120 s")
    # The host stamps each marker as DOSBox writes it: the stamps do not
    # depend on how soon this script looks.
    walls = {}
    for n in names:
        go, end = (os.path.join(d, n + ext) for ext in (".GO", ".END"))
        if not os.path.exists(go) or not os.path.exists(end):
            fail(f"{n}.COM did not run to its end at cycles=fixed {cycles}")
        walls[n] = (os.stat(end).st_mtime_ns - os.stat(go).st_mtime_ns) / 1e9
    return walls


def main():
    speaker, dosbox = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as d:
        lengths = {}
        for name, text in TUNES.items():
            tune = os.path.join(d, name.lower() + ".tune")
            with open(tune, "w") as f:
                f.write(text)
            subprocess.run([speaker, "export", tune, "-o", os.path.join(d, name + ".COM"), "--calibrate", "-q"],
                           check=True)
            info = json.loads(subprocess.run([speaker, "info", tune, "--json"], check=True,
                                             capture_output=True, text=True).stdout)
            lengths[name] = info[0]["seconds"] if isinstance(info, list) else info["seconds"]
        for cycles, names in CYCLES.items():
            walls = run_dosbox(dosbox, d, cycles, names)
            for name, wall in walls.items():
                screen = open(os.path.join(d, name + ".TXT"), "rb").read().decode("ascii", "replace").strip()
                print(f"cycles=fixed {cycles}: {name}.COM played {lengths[name]:.2f} s of music in {wall:.2f} s "
                      f"({screen})")
                if not screen.startswith("Calibrated to"):
                    fail(f"{name}.COM at cycles=fixed {cycles} says '{screen}'")
                if abs(wall / lengths[name] - 1) > TOLERANCE:
                    fail(f"{name}.COM at cycles=fixed {cycles} took {wall:.2f} s for a {lengths[name]:.2f} s tune")


main()

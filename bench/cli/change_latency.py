#!/usr/bin/env python3
"""speaker play on a terminal: how long after a key (a seek) or a save
(--watch) the device takes the new sound.

    change_latency.py SPEAKER [OTHER_SPEAKER] [--runs N]

Each run plays a tune of rests and then notes on SDL's disk driver, which
writes each buffer it takes to a file at the pace of a device, in a
pseudo-terminal of its own. A second in, it either presses the right arrow
(seek 5 s on, into the notes) or saves a version whose rests are notes. The
latency is from the file's length then to the first sample that is not
silence: what the device took meanwhile, which is the sound queued before
the change. The driver writes a whole buffer (43 ms) at a time, so each
figure is that much coarse and about half a buffer high; the medians
compare builds. With OTHER_SPEAKER (an earlier build) the two alternate,
run for run.
"""
import argparse
import os
import pty
import signal
import statistics
import struct
import tempfile
import threading
import time

RATE = 48000
RESTS = "engine pulse\ntick 400\n1: RRRRRRRR CDEFGABAGFEDCDEF\n"
NOTES = "engine pulse\ntick 400\n1: CDEFGFED CDEFGABAGFEDCDEF\n"


def first_sound(path, after):
    with open(path, "rb") as f:
        f.seek(after * 4)
        data = f.read()
    for i in range(len(data) // 4):
        if struct.unpack_from("<f", data, i * 4)[0] != 0:
            return after + i
    return None


def run(speaker, how, folder):
    tune = os.path.join(folder, "t.tune")
    played = os.path.join(folder, "played.f32")
    with open(tune, "w") as f:
        f.write(RESTS)
    if os.path.exists(played):
        os.remove(played)
    args = [speaker, "play", tune, "--end-time", "9"] + (["--watch"] if how == "save" else [])
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=played, TERM="xterm")
    pid, master = pty.fork()
    if pid == 0:
        os.execve(speaker, args, env)
    screen = []

    def drain():  # the terminal's side: what speaker shows is read, never left to fill the pty
        try:
            while chunk := os.read(master, 4096):
                screen.append(chunk)
        except OSError:
            pass

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()
    try:
        time.sleep(1.0)
        if how == "key":
            os.write(master, b"\x1b[C")
            at = os.path.getsize(played) // 4
        else:
            with open(tune + ".new", "w") as f:
                f.write(NOTES)
            at = os.path.getsize(played) // 4
            os.rename(tune + ".new", tune)
        for _ in range(100):  # the sound comes within a second
            sound = first_sound(played, at)
            if sound is not None:
                return (sound - at) / RATE * 1000
            time.sleep(0.01)
        raise SystemExit(f"{speaker}: no sound after the {how}: " + b"".join(screen)[-300:].decode(errors="replace"))
    finally:
        os.kill(pid, signal.SIGTERM)
        os.waitpid(pid, 0)
        os.close(master)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("speaker")
    p.add_argument("other", nargs="?")
    p.add_argument("--runs", type=int, default=7)
    a = p.parse_args()
    builds = {"this": os.path.abspath(a.speaker)}
    if a.other:
        builds["other"] = os.path.abspath(a.other)
    figures = {(b, how): [] for b in builds for how in ("key", "save")}
    with tempfile.TemporaryDirectory() as folder:
        for _ in range(a.runs):
            for build, path in builds.items():
                for how in ("key", "save"):
                    figures[(build, how)].append(run(path, how, folder))
    print(f"new sound taken by the device after a change, {a.runs} runs each, medians (min-max) in ms:")
    for (build, how), f in figures.items():
        print(f"  {build:5} {how:4} {statistics.median(f):6.1f}  ({min(f):.1f}-{max(f):.1f})")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""speaker play as a whole process: how often it wakes while it plays, and
how long it runs past the sound it plays.

    play_idle.py SPEAKER [OTHER_SPEAKER] [--seconds N] [--runs N] [--driver NAME]
                 [--tune TUNE] [--no-progress]

Each run is `speaker play TUNE --end-time N --progress` on SDL's audio
driver NAME (default dummy, a null sink; pulseaudio plays into whatever
server PULSE_SERVER names). Wake-ups are the voluntary context switches of
all its threads (a thread that sleeps and is woken again), per second of
the run; the overshoot is the run's wall time, from fork to exit, less N.
With OTHER_SPEAKER (an earlier build) the two alternate, run for run; the
figures are medians.

The dummy driver sleeps a whole number of milliseconds a buffer (42 for the
42.7 of 2048 samples at 48 kHz), so it plays about 1.6% fast: its overshoot
reads that much of N low. PulseAudio's null sink keeps real time.
"""
import argparse
import os
import statistics
import subprocess
import time


def run(speaker, args, env):
    start = time.monotonic()
    process = subprocess.Popen([speaker, "play", *args], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{speaker} play {' '.join(args)}: exit {os.waitstatus_to_exitcode(status)}")
    return wall, usage.ru_nvcsw


def main():
    p = argparse.ArgumentParser()
    p.add_argument("speaker")
    p.add_argument("other", nargs="?")
    p.add_argument("--seconds", type=float, default=3)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--driver", default="dummy")
    p.add_argument("--tune", default="solo")
    p.add_argument("--no-progress", action="store_true")
    a = p.parse_args()
    builds = {"this": os.path.abspath(a.speaker)}
    if a.other:
        builds["other"] = os.path.abspath(a.other)
    env = dict(os.environ, SDL_AUDIODRIVER=a.driver)
    args = [a.tune, "--end-time", str(a.seconds), "--no-progress" if a.no_progress else "--progress"]
    figures = {build: {"wakes": [], "over": []} for build in builds}
    for _ in range(a.runs):
        for build, path in builds.items():
            wall, switches = run(path, args, env)
            figures[build]["wakes"].append(switches / wall)
            figures[build]["over"].append(wall - a.seconds)
    print(f"speaker play {' '.join(args)} on {a.driver}, {a.runs} runs each, medians:")
    for build, f in figures.items():
        wakes, over = statistics.median(f["wakes"]), statistics.median(f["over"])
        print(f"  {build:5}  {wakes:6.1f} wake-ups a second   runs {over * 1000:4.0f} ms longer than its sound "
              f"({min(f['over']) * 1000:.0f} to {max(f['over']) * 1000:.0f})")


main()

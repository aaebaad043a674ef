#!/usr/bin/env python3
"""Whole-process CPU time (user + system) of speaker commands, against an
empty C++ program, as ratios measured in one run: each round runs every
command RUNS times, the rounds alternate, and the figures are medians.

    startup.py SPEAKER EMPTY_PROGRAM [OTHER_SPEAKER] [--rounds N] [--runs N]

With OTHER_SPEAKER (an earlier build), each command is measured on both.
"""
import argparse
import os
import resource
import statistics
import subprocess
import tempfile

COMMANDS = [
    ["--version"],
    ["check", "trio"],
    ["score", "solo"],
    ["info", "duet"],
    ["list"],
    ["export", "trio", "-o", "t.mid", "--force"],
    ["export", "trio", "-o", "T.COM", "--force"],
    ["render", "trio", "-o", "t.wav", "--force"],
    ["render", "solo", "-o", "/dev/null", "--format", "raw", "--float"],
    ["render", "solo", "-o", "/dev/null", "--format", "raw"],
]


def cpu_ms(command, runs, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for _ in range(runs):
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000 / runs


def main():
    p = argparse.ArgumentParser()
    p.add_argument("speaker")
    p.add_argument("empty")
    p.add_argument("other", nargs="?")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--runs", type=int, default=20)
    a = p.parse_args()
    builds = {"this": os.path.abspath(a.speaker)}
    if a.other:
        builds["other"] = os.path.abspath(a.other)
    with tempfile.TemporaryDirectory() as cwd:
        times = {}
        for _ in range(a.rounds):
            times.setdefault(("empty",), []).append(cpu_ms([os.path.abspath(a.empty)], a.runs, cwd))
            for args in COMMANDS:
                for build, path in builds.items():
                    times.setdefault((build, *args), []).append(cpu_ms([path, *args], a.runs, cwd))
        empty = statistics.median(times[("empty",)])
        print(f"empty C++ program: {empty:.2f} ms CPU")
        for args in COMMANDS:
            row = " ".join(args)
            cells = []
            for build in builds:
                t = statistics.median(times[(build, *args)])
                cells.append(f"{build} {t:6.2f} ms ({t / empty:4.1f}x empty)")
            print(f"speaker {row:45} " + "   ".join(cells))


main()

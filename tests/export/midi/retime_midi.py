#!/usr/bin/env python3
"""Rewrites a MIDI file's tempos with mido, as a sequencer would: every
tempo event's microseconds a quarter note times FACTOR.
Usage: retime_midi.py IN OUT FACTOR"""
import sys

import mido

mid = mido.MidiFile(sys.argv[1])
for track in mid.tracks:
    for msg in track:
        if msg.type == "set_tempo":
            msg.tempo = round(msg.tempo * float(sys.argv[3]))
mid.save(sys.argv[2])

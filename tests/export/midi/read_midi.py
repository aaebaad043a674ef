#!/usr/bin/env python3
"""Reads a MIDI file with mido and prints what the tests compare:
   division D
   length SECONDS
   note TRACK_NAME START_TICK END_TICK NOTE BEND_CENTS  (one per note, in file order)
   meter TICK NUMERATOR DENOMINATOR  (one per time signature)
"""
import sys
import mido

mid = mido.MidiFile(sys.argv[1])
print(f"division {mid.ticks_per_beat}")
print(f"length {mid.length:.9f}")
for track in mid.tracks:
    name = ""
    now = 0
    bend = {}
    rng = {}
    rpn = {}
    held = {}
    for msg in track:
        now += msg.time
        if msg.type == "time_signature":
            print(f"meter {now} {msg.numerator} {msg.denominator}")
        elif msg.type == "track_name":
            name = msg.name.replace(" ", "_")
        elif msg.type == "control_change":
            sel = rpn.setdefault(msg.channel, [127, 127])
            if msg.control == 101:
                sel[0] = msg.value
            elif msg.control == 100:
                sel[1] = msg.value
            elif msg.control == 6 and sel == [0, 0]:
                rng[msg.channel] = msg.value
        elif msg.type == "pitchwheel":
            bend[msg.channel] = msg.pitch
        elif msg.type == "note_on" and msg.velocity > 0:
            cents = bend.get(msg.channel, 0) / 8192 * rng.get(msg.channel, 2) * 100
            held[(msg.channel, msg.note)] = (now, cents)
        elif msg.type in ("note_off", "note_on"):
            start, cents = held.pop((msg.channel, msg.note))
            print(f"note {name} {start} {now} {msg.note} {cents:.4f}")

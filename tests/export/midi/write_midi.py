#!/usr/bin/env python3
"""Writes the MIDI files the import tests read, with mido (an independent
writer; it uses running status). Usage: write_midi.py OUTPUT_DIR"""
import os
import sys

import mido

out = sys.argv[1]


def save(midi, name):
    midi.save(os.path.join(out, name))


def notes(track, channel, items, tpq):
    """items: (MIDI note or None for a rest, length in quarters); note-on
    with velocity 0 ends a note, so that running status carries on."""
    wait = 0
    for note, length in items:
        ticks = int(length * tpq)
        if note is None:
            wait += ticks
            continue
        track.append(mido.Message("note_on", channel=channel, note=note, velocity=80, time=wait))
        track.append(mido.Message("note_on", channel=channel, note=note, velocity=0, time=ticks))
        wait = 0


# A melody in 3/4 in one track (format 0), two tempos, two notes out of range.
m = mido.MidiFile(type=0, ticks_per_beat=480)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("time_signature", numerator=3, denominator=4))
t.append(mido.MetaMessage("set_tempo", tempo=500000))
notes(t, 0, [(60, 1), (62, 0.5), (64, 0.5), (65, 1), (67, 2), (None, 1), (110, 1), (20, 1), (72, 1)], 480)
t.append(mido.MetaMessage("set_tempo", tempo=750000, time=0))
notes(t, 0, [(71, 0.5), (69, 0.5), (67, 2)], 480)
save(m, "melody.mid")

# A four-part chorale (format 1): soprano, alto, tenor, bass on four tracks.
m = mido.MidiFile(type=1, ticks_per_beat=96)
tempo = mido.MidiTrack()
m.tracks.append(tempo)
tempo.append(mido.MetaMessage("track_name", name="chorale"))
tempo.append(mido.MetaMessage("set_tempo", tempo=800000))
parts = {
    "soprano": [(72, 1), (71, 1), (72, 1), (74, 1), (76, 2), (74, 2)],
    "alto": [(67, 1), (67, 1), (67, 1), (67, 1), (67, 2), (67, 2)],
    "tenor": [(64, 1), (62, 1), (64, 0.5), (65, 0.5), (67, 1), (72, 2), (71, 2)],
    "bass": [(48, 1), (55, 1), (52, 1), (47, 1), (48, 2), (43, 2)],
}
for channel, (name, items) in enumerate(parts.items()):
    t = mido.MidiTrack()
    m.tracks.append(t)
    t.append(mido.MetaMessage("track_name", name=name))
    notes(t, channel, items, 96)
save(m, "chorale.mid")

# Two lines and drums (format 1), tempo changes in the tempo track.
m = mido.MidiFile(type=1, ticks_per_beat=120)
tempo = mido.MidiTrack()
m.tracks.append(tempo)
tempo.append(mido.MetaMessage("set_tempo", tempo=400000))
tempo.append(mido.MetaMessage("set_tempo", tempo=450000, time=480))
tempo.append(mido.MetaMessage("set_tempo", tempo=400000, time=240))
for name, program, channel, items in (("Melody", 73, 0, [(76, 0.5), (79, 0.5), (81, 1), (79, 1), (None, 1), (76, 2)]),
                                      ("Bass", 32, 1, [(52, 2), (55, 2), (48, 2)])):
    t = mido.MidiTrack()
    m.tracks.append(t)
    t.append(mido.MetaMessage("track_name", name=name))
    t.append(mido.Message("program_change", channel=channel, program=program))
    notes(t, channel, items, 120)
drums = mido.MidiTrack()
m.tracks.append(drums)
drums.append(mido.MetaMessage("track_name", name="Drums"))
notes(drums, 9, [(36, 1), (38, 1), (36, 1), (38, 1)], 120)
save(m, "lines.mid")

# Two independent sequences (format 2), read one after the other.
m = mido.MidiFile(type=2, ticks_per_beat=240)
for base in (60, 67):
    t = mido.MidiTrack()
    m.tracks.append(t)
    notes(t, 0, [(base, 1), (base + 4, 1), (base + 7, 2)], 240)
save(m, "sequences.mid")

# A change of meter: a bar of 2/4, then 3/4; a note too high in the third bar.
m = mido.MidiFile(type=0, ticks_per_beat=96)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("time_signature", numerator=2, denominator=4))
notes(t, 0, [(60, 1), (62, 1)], 96)
t.append(mido.MetaMessage("time_signature", numerator=3, denominator=4))
notes(t, 0, [(64, 1), (65, 1), (67, 1), (69, 1), (120, 1), (71, 1)], 96)
save(m, "meters.mid")

# D minor, its leading tone raised, then a change to A major.
m = mido.MidiFile(type=0, ticks_per_beat=96)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("key_signature", key="Dm"))
notes(t, 0, [(62, 1), (64, 1), (65, 1), (67, 1), (69, 1), (70, 1), (73, 1), (74, 1), (75, 1), (68, 1)], 96)
t.append(mido.MetaMessage("key_signature", key="A"))
notes(t, 0, [(73, 1), (66, 1), (68, 1), (70, 1)], 96)
save(m, "keys.mid")

# A tune without a key signature, and one in B flat major.
for name, key in (("nokey.mid", None), ("bflat.mid", "Bb")):
    m = mido.MidiFile(type=0, ticks_per_beat=96)
    t = mido.MidiTrack()
    m.tracks.append(t)
    if key:
        t.append(mido.MetaMessage("key_signature", key=key))
    notes(t, 0, [(70, 1), (63, 1), (66, 1), (61, 1), (68, 1)], 96)
    save(m, name)

# A melody, a bass line that leaps below the speaker's range, and a part
# whose every other note lies far above it.
m = mido.MidiFile(type=1, ticks_per_beat=96)
for name, items in (("Melody", [(72, 1), (71, 1), (69, 1), (67, 1), (65, 1), (64, 1)]),
                    ("Bass", [(40, 1), (40, 1), (33, 1), (33, 1), (28, 2)]),
                    ("Plectrum", [(40 if i % 2 == 0 else 120, 0.5) for i in range(12)])):
    t = mido.MidiTrack()
    m.tracks.append(t)
    t.append(mido.MetaMessage("track_name", name=name))
    notes(t, len(m.tracks) - 1, items, 96)
save(m, "ranges.mid")


def bpm(quarters_a_minute):
    """Microseconds a quarter note; 0 for 0 (a tempo event of no time)."""
    return round(60e6 / quarters_a_minute) if quarters_a_minute else 0


def tempo_file(name, changes, items, meter=(4, 4)):
    """changes: (beat, quarter notes a minute); one melody track."""
    m = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = mido.MidiTrack()
    m.tracks.append(tempo)
    tempo.append(mido.MetaMessage("time_signature", numerator=meter[0], denominator=meter[1]))
    now = 0
    for beat, rate in changes:
        tempo.append(mido.MetaMessage("set_tempo", tempo=bpm(rate), time=int(beat * 480) - now))
        now = int(beat * 480)
    t = mido.MidiTrack()
    m.tracks.append(t)
    notes(t, 0, items, 480)
    save(m, name)


# A tune of quarters, eighths and halves, twelve bars of 4/4.
tune = [(67, 1), (69, 0.5), (71, 0.5), (72, 1), (74, 1), (76, 2), (74, 1), (72, 1)] * 6
# An accelerando, 100 to 130 a minute a step of 1 each beat, as sequencers
# write a ramp; then 130 holds.
tempo_file("ramp.mid", [(b, 100 + b) for b in range(31)], tune)
# A ritardando from 120 to 80 a minute in steps of 4, then 80 holds.
tempo_file("drop.mid", [(0, 120)] + [(16 + b, 116 - 4 * b) for b in range(10)], tune)
# One change in the middle: 100 a minute, then 130 from bar 7.
tempo_file("single.mid", [(0, 100), (24, 130)], tune)
# A tempo event of 0 microseconds a quarter note (no time at all).
tempo_file("tempo0.mid", [(0, 100), (8, 0), (16, 100)], tune[:16])

# A one-beat upbeat into 3/4 and into 4/4: the long notes fall a beat after
# the bar lines counted from the start, and the last bar is short by it. A
# note too high in the last bar of one and the upbeat of the other.
tempo_file("pickup34.mid", [(0, 120)],
           [(67, 1), (72, 2), (76, 1), (74, 2), (71, 1), (72, 2), (74, 1), (76, 2), (72, 1), (120, 2)],
           meter=(3, 4))
tempo_file("pickup44.mid", [(0, 120)],
           [(115, 1), (72, 2), (74, 1), (76, 1), (77, 2), (76, 1), (74, 1), (72, 3), (71, 1), (72, 3)],
           meter=(4, 4))


def folk_tune(name, meter, upbeat, items, accents=True, twice=False, first=None):
    """A tune as abc2midi writes one: the time signature in the tempo track
    (`first` there in its place) and (twice) again in the tune's at 0; with
    accents, a bar's first note at velocity 105, the middle one's 95, the
    rest 80, bars counted from `upbeat` quarter notes in."""
    m = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = mido.MidiTrack()
    m.tracks.append(tempo)
    top = first or meter
    tempo.append(mido.MetaMessage("time_signature", numerator=top[0], denominator=top[1]))
    tempo.append(mido.MetaMessage("set_tempo", tempo=500000))
    t = mido.MidiTrack()
    m.tracks.append(t)
    if twice:
        t.append(mido.MetaMessage("time_signature", numerator=meter[0], denominator=meter[1]))
    bar = 4 * meter[0] / meter[1]
    now = 0.0
    for key, length in items:
        into = (now - upbeat) % bar
        velocity = 105 if into == 0 else 95 if into == bar / 2 else 80
        t.append(mido.Message("note_on", note=key, velocity=velocity if accents else 80))
        t.append(mido.Message("note_on", note=key, velocity=0, time=int(length * 480)))
        now += length
    save(m, name)


# Jigs in 6/8, an eighth (half a quarter) each step. With an eighth's upbeat:
# E | ABc A3 | B2G E3 | ABc e3 | d2B A3 |, the long notes on the middle of
# the bar, which counted in eighths looks like an upbeat of four.
E8 = 0.5
jig = [(64, E8)] + [(69, E8), (71, E8), (72, E8), (69, 3 * E8),
                    (71, 2 * E8), (67, E8), (64, 3 * E8),
                    (69, E8), (71, E8), (72, E8), (76, 3 * E8),
                    (74, 2 * E8), (71, E8), (69, 3 * E8)] * 3
folk_tune("jig_twice.mid", (6, 8), E8, jig, twice=True)
# 4/4 at 0, then 6/8 at 0 in the tune's track: the last holds.
folk_tune("jig_last.mid", (6, 8), E8, jig, twice=True, first=(4, 4))
folk_tune("jig_plain.mid", (6, 8), E8, jig, accents=False)
# The same bars without the upbeat: none is found.
folk_tune("jig_none.mid", (6, 8), 0, jig[1:], accents=False)
# A reel in 4/4 with an eighth's upbeat: B | A2 EA BAGB | A2 EA B2 AB |...
reel = [(71, E8)] + [(69, 2 * E8), (64, E8), (69, E8), (71, E8), (69, E8), (67, E8), (71, E8),
                     (69, 2 * E8), (64, E8), (69, E8), (71, 2 * E8), (69, E8), (71, E8)] * 4
folk_tune("reel_eighth.mid", (4, 4), E8, reel, twice=True)

# Running eighths in 4/4 from the bar line at one loudness, but every fourth
# bar's last eighth a swell louder: no accent of the bar.
m = mido.MidiFile(type=1, ticks_per_beat=480)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("time_signature", numerator=4, denominator=4))
for bar in range(16):
    for step, key in enumerate([69, 71, 72, 74, 76, 74, 72, 71]):
        t.append(mido.Message("note_on", note=key, velocity=120 if step == 7 and bar % 4 == 3 else 80))
        t.append(mido.Message("note_on", note=key, velocity=0, time=240))
save(m, "swell.mid")

# A file that says it is this project's, with a speed that is none.
m = mido.MidiFile(type=1, ticks_per_beat=96)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("text", text="speaker: engine pulse; tick 120; speed 0; pitches sounding"))
t.append(mido.MetaMessage("set_tempo", tempo=500000))
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("track_name", name="voice 1"))
notes(t, 0, [(93, 1), (95, 1), (97, 2)], 96)
save(m, "badspeed.mid")

# Two tempos, and drums (left out) playing on two bars after the tune ends.
m = mido.MidiFile(type=1, ticks_per_beat=96)
tempo = mido.MidiTrack()
m.tracks.append(tempo)
tempo.append(mido.MetaMessage("set_tempo", tempo=500000))
tempo.append(mido.MetaMessage("set_tempo", tempo=750000, time=4 * 96))
t = mido.MidiTrack()
m.tracks.append(t)
notes(t, 0, [(72, 1), (74, 1), (76, 1), (77, 1), (79, 2), (77, 2)], 96)
drums = mido.MidiTrack()
m.tracks.append(drums)
notes(drums, 9, [(36, 1)] * 16, 96)
save(m, "drumtail.mid")

def by_hand(name, items, tempos=(), meter=None):
    """Notes played in by hand: each time a few ticks off the beat, each
    note let go a little early. tempos: (beat, microseconds a quarter)."""
    m = mido.MidiFile(type=1, ticks_per_beat=480)
    tempo = mido.MidiTrack()
    m.tracks.append(tempo)
    if meter:
        tempo.append(mido.MetaMessage("time_signature", numerator=meter[0], denominator=meter[1]))
    now = 0
    for beat, us in tempos:
        tempo.append(mido.MetaMessage("set_tempo", tempo=us, time=beat * 480 - now))
        now = beat * 480
    t = mido.MidiTrack()
    m.tracks.append(t)
    off = [7, -5, 12, -9, 3, 0, -11, 6, 9, -4, 2, -8, 10, -6, 5, -3, 8, -7]
    now, last = 0, 0
    for i, (key, length) in enumerate(items):
        start = max(0, round(now * 480) + off[i % len(off)])
        end = round((now + length) * 480) + off[(i + 1) % len(off)] - 30
        t.append(mido.Message("note_on", note=key, velocity=80, time=start - last))
        t.append(mido.Message("note_on", note=key, velocity=0, time=end - start))
        now, last = now + length, end
    save(m, name)


# 120 a minute, then 80.
by_hand("byhand.mid", [(72, 1), (74, 0.5), (76, 0.5), (77, 1), (79, 1), (77, 2), (76, 1), (74, 1)] * 2,
        [(0, 500000), (8, 750000)])
# An upbeat into 3/4.
by_hand("pickup_byhand.mid", [(67, 1), (72, 2), (76, 1), (74, 2), (71, 1), (72, 2), (74, 1), (76, 2), (72, 1), (74, 2)],
        meter=(3, 4))

# One tempo, every note let go a little before the next beat (172 of 192
# ticks, as a sequencer's articulation writes it): a note of 43/48 and a
# rest of 5/48 to each beat, two length changes a beat.
m = mido.MidiFile(type=1, ticks_per_beat=192)
t = mido.MidiTrack()
m.tracks.append(t)
t.append(mido.MetaMessage("set_tempo", tempo=500000))
wait = 192
for key in [60, 62, 64, 65, 67, 69, 71, 72] * 4:
    t.append(mido.Message("note_on", note=key, velocity=90, time=wait))
    t.append(mido.Message("note_on", note=key, velocity=0, time=172))
    wait = 20
save(m, "detached.mid")

# Everything a tick late, as abc2midi's karaoke files have it: 100 a minute,
# 3/4 and G major at tick 1 beside the first note, and 150 a minute from
# beat 7 (and a tick).
m = mido.MidiFile(type=1, ticks_per_beat=480)
head = mido.MidiTrack()
m.tracks.append(head)
head.append(mido.MetaMessage("set_tempo", tempo=bpm(100), time=1))
head.append(mido.MetaMessage("time_signature", numerator=3, denominator=4))
head.append(mido.MetaMessage("key_signature", key="G"))
head.append(mido.MetaMessage("set_tempo", tempo=bpm(150), time=6 * 480))
t = mido.MidiTrack()
m.tracks.append(t)
notes(t, 0, [(None, 1 / 480), (67, 2), (66, 1), (67, 1), (69, 1), (71, 1), (72, 2), (71, 1), (69, 3)], 480)
save(m, "late_tick.mid")

# Two tempos at tick 0, the slower first: the one later in the file, 120 a
# minute, holds (read by value, 60 held).
m = mido.MidiFile(type=1, ticks_per_beat=480)
head = mido.MidiTrack()
m.tracks.append(head)
head.append(mido.MetaMessage("set_tempo", tempo=bpm(60)))
head.append(mido.MetaMessage("set_tempo", tempo=bpm(120)))
t = mido.MidiTrack()
m.tracks.append(t)
notes(t, 0, [(60, 1), (62, 1), (64, 1), (65, 1)], 480)
save(m, "two_tempos_at_0.mid")

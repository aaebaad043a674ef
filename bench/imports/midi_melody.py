#!/usr/bin/python3
"""How often MIDI import puts a file's tune in voice 1, on MIDI files from
Debian packages (mma, pianobooster, planetblupi-music-midi): for each file
whose melody track can be told by its name, whether voice 1's first part is
that track.

    bench/imports/midi_melody.py build/cli/speaker DIR

DIR holds the packages' MIDI files (apt-get download PKG; dpkg-deb -x), each
named by its path under usr/share/ with '/' as '_':
doc/mma/examples/aria/barb.mid as doc_mma_examples_aria_barb.mid. A file's
melody track is judged by its name (mma's Solo, Aria or Melody tracks,
pianobooster's right hand, or its left where it has no right, planetblupi's
Melody tracks); files where no name tells it are not counted.
"""
import os
import re
import subprocess
import sys
import tempfile

# File (package path with '/' as '_') -> the names its melody track may have.
MMA = 'doc_mma_examples_'
PB = 'doc_pianobooster_courses_'
JUDGED = {
    MMA + 'aria_barb.mid': ['Aria'],
    MMA + 'aria_bossa.mid': ['Aria'],
    MMA + 'aria_girl.mid': ['Aria'],
    MMA + 'aria_when-or-where.mid': ['Aria'],
    MMA + 'harmony_harmony.mid': ['Solo-2'],
    MMA + 'harmony_smile.mid': ['Solo'],
    MMA + 'midi-inc_frankie.mid': ['Solo', 'Solo-Clr'],
    MMA + 'midi-inc_frankie2.mid': ['Solo'],
    MMA + 'midi-inc_frankie3.mid': ['Solo', 'Solo-1', 'Solo-2'],
    MMA + 'midi-inc_frankie4.mid': ['Solo', 'Solo-1', 'Solo-2'],
    MMA + 'midi-inc_mid2seq_countme.mid': ['Vocal Melody'],
    MMA + 'misc_midinote.mid': ['Solo'],
    MMA + 'misc_truncate.mid': ['Solo'],
    MMA + 'riffs_riffs.mid': ['Solo'],
    MMA + 'solo_solo-sequence.mid': ['Melody-Altosax'],
    MMA + 'solo_solo.mid': ['Solo'],
    MMA + 'volume_volumes.mid': ['Solo'],
}
for name in ['BeginnerCourse_01-StartWithMiddleC', 'BeginnerCourse_02-ChordOfCMajor', 'BeginnerCourse_03-UpAndDown',
             'BeginnerCourse_04-ClairDeLaLune', 'BoosterMusic_01-ClairDeLaLune', 'BoosterMusic_02-LavendersBlue',
             'BoosterMusic_03-SkipToMyLoo', 'BoosterMusic_04-FrereJacques', 'BoosterMusic_05-ScarboroughFair',
             'BoosterMusic_06-Greensleeves', 'BoosterMusic_07-AmazingGrace']:
    JUDGED[PB + name + '.mid'] = ['Solo-Right']
for name in ['BeginnerCourse_05-ChordOfFMajor', 'BeginnerCourse_06-DownAndUp']:
    JUDGED[PB + name + '.mid'] = ['Solo-Left']  # no right hand
for n in range(4):
    JUDGED[f'planetblupi_music_music00{n}.mid'] = ['Melody 1', 'Melody 2', 'Melody 3', 'Melody-1', 'Melody-2', 'Melody-3']


def first_part(speaker, path):
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, 'x.tune')
        subprocess.run([speaker, 'import', path, '-o', out], capture_output=True, check=True)
        for line in open(out):
            if line.startswith('# Voice 1:'):
                m = re.match(r"# Voice 1: track \d+ '([^']*)'", line)
                return m.group(1).strip() if m else line[10:].strip()
    return ''


def main():
    speaker, folder = sys.argv[1], sys.argv[2]
    classes = {}
    for file, names in sorted(JUDGED.items()):
        path = os.path.join(folder, file)
        if not os.path.exists(path):
            continue
        got = first_part(speaker, path)
        ok = got in names
        cls = 'mma' if file.startswith(MMA) else 'pianobooster' if file.startswith(PB) else 'planetblupi'
        hit, total = classes.get(cls, (0, 0))
        classes[cls] = (hit + ok, total + 1)
        print(f"{'ok ' if ok else 'NO '} {file:55s} voice 1: {got!r:22s} melody: {names[0]!r}")
    for cls, (hit, total) in sorted(classes.items()):
        print(f'{cls}: {hit}/{total} files with the melody track first in voice 1')


if __name__ == '__main__':
    main()

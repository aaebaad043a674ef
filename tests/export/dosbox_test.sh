#!/usr/bin/env bash
# Runs exported programs in DOSBox, headless (SDL's dummy video and its disk
# audio driver: no X server, no sound device): a .COM and an .EXE of one
# tune play to their end and exit with code 0 through DOS's own loader, and
# a calibrated program says on screen that it reached its rate, or, on a
# CPU too slow for it, which rate it reaches.
#   dosbox_test.sh SPEAKER DOSBOX
set -euo pipefail
speaker=$1
dosbox=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf 'engine pulse\ntick 8\n1: dCEGuCdGEC\n2: dGGGGCCC\n' > t.tune
"$speaker" export t.tune -o T.COM -q
"$speaker" export t.tune -o T.EXE -q
"$speaker" export t.tune -o C.COM --calibrate -q
"$speaker" export trio -o W.COM --tick 1 -q
printf 'engine wave\ntick 1\n1: CEG\n' > s.tune
"$speaker" export s.tune -o S.COM --calibrate -q
cat > dosbox.conf <<CONF
[sdl]
output=surface
[cpu]
core=normal
cycles=fixed 200000
[mixer]
rate=22050
[speaker]
pcspeaker=true
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
mididevice=none
[autoexec]
mount c "$dir"
c:
T.COM
if errorlevel 1 goto end
T.EXE
if errorlevel 1 goto end
W.COM
if errorlevel 1 goto end
C.COM > SCREEN.TXT
if errorlevel 1 goto end
config -set cpu cycles=fixed 2000
S.COM > SLOW.TXT
if errorlevel 1 goto end
echo done > DONE.TXT
:end
exit
CONF
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  timeout 120 "$dosbox" -conf dosbox.conf -noconsole > dosbox.log 2>&1 || { echo "dosbox failed or timed out"; cat dosbox.log; exit 1; }
if [ ! -f DONE.TXT ]; then
  echo "a program did not exit with code 0"
  ls -la
  exit 1
fi
screen=$(tr -d '\r' < SCREEN.TXT)
case "$screen" in
  "Calibrated to 108000 samples per second") ;;
  *) echo "unexpected screen: '$screen'"; exit 1 ;;
esac
echo "ok: $screen"
slow=$(tr -d '\r' < SLOW.TXT)
case "$slow" in
  "This PC is too slow for 72000 samples per second (it plays "[1-9]*[0-9]")") ;;
  *) echo "unexpected screen at 2000 cycles: '$slow'"; exit 1 ;;
esac
echo "ok: $slow"

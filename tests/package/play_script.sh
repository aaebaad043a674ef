#!/usr/bin/env bash
# scripts/play on a machine without a sound device: it tells the tunes from
# the options (and their values) as speaker play does, and renders each tune
# to NAME.wav beside the caller, with the options render takes. Runs a copy
# of the script whose build step does nothing, against the built speaker.
#   tests/package/play_script.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: play_script.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root/scripts"
cp "$source_dir/scripts/play" "$work/root/scripts/play"
# The build step says how it was asked: play builds speaker alone, with
# the play group's packages (scripts/build --play).
printf '#!/bin/sh\necho "$*" >"%s"\n' "$work/build-args" >"$work/root/scripts/build"
chmod +x "$work/root/scripts/build"
failed=0
fail() { echo "  $*"; failed=1; }

# play_in NAME ARGS...: runs the script in a fresh folder NAME; the status
# and standard error land in $work/NAME.rc and $work/NAME.err.
play_in() {
    local name=$1; shift
    mkdir -p "$work/$name"
    (cd "$work/$name" && SDL_AUDIODRIVER=nowhere BUILD_DIR=$build "$work/root/scripts/play" "$@" \
        2>"$work/$name.err" </dev/null; echo $? >"$work/$name.rc") || true
}
# expect NAME STATUS FILE...: the run ended with STATUS and left exactly FILEs.
expect() {
    local name=$1 status=$2; shift 2
    local got
    got=$(cat "$work/$name.rc")
    [ "$got" = "$status" ] || fail "$name: status $got, not $status: $(cat "$work/$name.err")"
    got=$(cd "$work/$name" && shopt -s nullglob && files=(*) && echo "${files[*]}")
    [ "$got" = "$*" ] || fail "$name: left '$got', not '$*': $(cat "$work/$name.err")"
}
# wav_shape FILE: "RATE FRAMES" of a WAV file.
wav_shape() {
    python3 -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getframerate(), w.getnframes())' "$1" 2>/dev/null
}

# Every option of play that takes a value keeps it, a negative one
# included; --device and --view, which render lacks, stay out of the render.
play_in values --start-time 0.1 --repeat 1 --fade 0.05 --gain -3 --samplerate 8000 --mute 1 \
    --speaker flat --speed 1 --engine wave --device nowhere --view trio --end-time 0.3
expect values 0 trio.wav
[ "$(wav_shape "$work/values/trio.wav")" = "8000 1600" ] || fail "values: trio.wav is $(wav_shape "$work/values/trio.wav")"
grep -qx 'No sound device here: rendering to trio.wav instead.' "$work/values.err" || fail "values: $(cat "$work/values.err")"

[ "$(cat "$work/build-args")" = --play ] || fail "the build was asked for '$(cat "$work/build-args")', not --play"

play_in loudness --loudness -20 duet --end-time 0.2
expect loudness 0 duet.wav
play_in joined --fade=0.1 duet --end-time=0.2
expect joined 0 duet.wav

# No tune: solo; never over an existing file.
play_in default --end-time 0.1
play_in default --end-time 0.1 -q
expect default 0 solo-1.wav solo.wav
grep -qx 'No sound device here: rendering to solo.wav instead.' "$work/default.err" && fail "default: -q said it"

# Several tunes, each its own file.
play_in several trio duet --end-time 0.1
expect several 0 duet.wav trio.wav

# A tune on standard input, kept for the render.
mkdir -p "$work/stdin"
(cd "$work/stdin" && SDL_AUDIODRIVER=nowhere BUILD_DIR=$build "$work/root/scripts/play" - --end-time 0.1 \
    <"$source_dir/tunes/duet.tune" 2>"$work/stdin.err"; echo $? >"$work/stdin.rc") || true
expect stdin 0 stdin.wav

# A listing of devices is no play: nothing is rendered for it.
play_in listing --list-devices
expect listing 69

if [ "$failed" -eq 0 ]; then echo "play script: ok"; else echo "play script: FAILED"; fi
exit "$failed"

#!/usr/bin/env bash
# End to end against a real sound server: a headless PulseAudio with a null
# sink, whose monitor is recorded while our players play into it.
#   tests/e2e/audio.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
speaker=$build/cli/speaker
tone_check=$build/tests/e2e/tone_check
work=$(mktemp -d)
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
failed=0

start_server() {
    # norewinds keeps the null sink in real time; no idle exit while we work.
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disable-shm=yes \
        -L "module-native-protocol-unix" \
        -L "module-null-sink sink_name=ci rate=48000 norewinds=1" \
        -L "module-always-sink" 2>/dev/null
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink ci
}
stop_server() { pulseaudio --kill 2>/dev/null || true; sleep 0.5; }
trap 'stop_server; rm -rf "$work"' EXIT

record() {  # record FILE: records the sink's monitor in the background
    parecord --latency-msec=20 -d ci.monitor --rate=48000 --channels=1 --format=s16le \
        --file-format=wav "$1" &
    recorder=$!
    sleep 0.5
}
stop_recording() { sleep 0.3; kill -INT "$recorder" 2>/dev/null || true; wait "$recorder" 2>/dev/null || true; }

check() {  # check NAME COMMAND...: reports and remembers a failure
    local name=$1; shift
    if "$@"; then echo "e2e: $name: ok"; else echo "e2e: $name: FAILED"; failed=1; fi
}

start_server

# A sustained A of octave 4 on PulseSynth sounds at 1076 * 108000 / 65536 Hz.
printf '# one long note\nengine pulse\ntick 120\n1: *8A\n' >"$work/a.tune"
record "$work/play.wav"
check "speaker play exits 0" timeout 20 "$speaker" play "$work/a.tune" --end-time 2 -q
stop_recording
check "speaker play sounds A at 1773 Hz" "$tone_check" "$work/play.wav" 1773.2 0.5

# Ctrl-C stops the sound at once and exits 130.
start=$(date +%s%N)
set +e
timeout --preserve-status -s INT 2 "$speaker" play solo -q
rc=$?
set -e
took=$(( ($(date +%s%N) - start) / 1000000 ))
check "speaker play stopped by Ctrl-C exits 130 (exit $rc)" test "$rc" -eq 130
check "and stops within half a second of it (${took} ms in all)" test "$took" -lt 2500

# solo opens on D of octave 3: 359 * 108000 / 65536 Hz, for 1/6 s.
record "$work/solo.wav"
set +e
timeout -s INT 3 "$build/programs/solo"
rc=$?
set -e
stop_recording
check "solo runs until stopped (exit $rc)" test "$rc" -eq 130 -o "$rc" -eq 124
check "solo sounds its opening D at 592 Hz" "$tone_check" "$work/solo.wav" 591.6 0.12

stop_server
set +e
out=$(timeout 20 "$speaker" play solo --end-time 1 -q 2>&1)
rc=$?
out2=$(timeout 20 "$build/programs/solo" 2>&1)
rc2=$?
set -e
echo "e2e: without a server, speaker said: $out"
echo "e2e: without a server, solo said: $out2"
check "speaker play without a device exits 1" test "$rc" -eq 1
check "solo without a device exits 1" test "$rc2" -eq 1
check "the error is one line" test "$(printf '%s\n' "$out" | wc -l)" -eq 1

exit $failed

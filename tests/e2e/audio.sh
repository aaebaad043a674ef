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
    # A server killed outright leaves its pid file (and may linger unreaped),
    # which stops the next one starting.
    pactl info >/dev/null 2>&1 || rm -f "$XDG_RUNTIME_DIR/pulse/pid"
    # norewinds keeps the null sink in real time; no idle exit while we work.
    # Mono float at 48 kHz, as speaker plays: what it plays arrives unchanged.
    pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disable-shm=yes \
        -L "module-native-protocol-unix" \
        -L "module-null-sink sink_name=ci rate=48000 channels=1 format=float32le norewinds=1" \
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

# ended_by [COMMAND... [-- stall PID]]: runs COMMAND in its own process
# group, sends SIGINT to the group a second later (as Ctrl-C does), and
# prints how it ended and how many ms that took: "signal=2 37", "exit=1 5".
# With "-- stall PID", stops process PID (the sound server) half a second
# before the signal.
ended_by() {
    perl -MTime::HiRes=time,sleep -e '
        my @cmd = @ARGV; my $stall;
        if (@cmd >= 3 && $cmd[-3] eq "--" && $cmd[-2] eq "stall") { $stall = $cmd[-1]; splice @cmd, -3; }
        my $pid = fork();
        # A foreground job of a terminal: Ctrl-C and Ctrl-\ at their defaults,
        # as they are not where this runs in the background (& in a script ignores
        # them, and the bash of a loop would then go on).
        if ($pid == 0) { setpgrp(0, 0); $SIG{INT} = "DEFAULT"; $SIG{QUIT} = "DEFAULT"; exec @cmd; exit 127; }
        sleep 0.5; if (defined $stall) { kill "STOP", $stall; } sleep 0.5;
        my $t = time; kill "INT", -$pid;
        my $deadline = $t + 10;
        while (waitpid($pid, 1) == 0) { if (time > $deadline) { kill "KILL", -$pid; waitpid($pid, 0); last; } sleep 0.005; }
        my $ms = int((time - $t) * 1000);
        if ($? & 127) { print "signal=", $? & 127, " $ms\n" } else { print "exit=", $? >> 8, " $ms\n" }
    ' "$@"
}
server_pid() { cat "$XDG_RUNTIME_DIR/pulse/pid"; }

start_server

# A sustained A of octave 4 on PulseSynth sounds at 1076 * 108000 / 65536 Hz.
printf '# one long note\nengine pulse\ntick 120\n1: *8A\n' >"$work/a.tune"
record "$work/play.wav"
check "speaker play exits 0" timeout 20 "$speaker" play "$work/a.tune" --end-time 2 -q
stop_recording
check "speaker play sounds A at 1773 Hz" "$tone_check" "$work/play.wav" 1773.2 0.5

# What speaker plays is what it renders, sample for sample: the recording,
# from its first sound on, holds the render's samples exactly.
parecord --raw --latency-msec=20 -d ci.monitor --rate=48000 --channels=1 --format=float32le "$work/played.f32" &
recorder=$!
sleep 0.5
check "speaker play of 2 s of solo exits 0" timeout 20 "$speaker" play solo --end-time 2 -q
stop_recording
"$speaker" render solo --end-time 2 --float -o "$work/rendered.f32" --format raw -q
same_samples() {  # same_samples PLAYED RENDERED: prints how many samples match
    perl -e '
        sub samples { local $/; open my $f, "<:raw", $_[0] or die "$_[0]: $!"; my @x = unpack "f<*", <$f>; \@x }
        sub first { my $x = shift; for my $i (0 .. $#$x) { return $i if abs($x->[$i]) > 1e-4 } return scalar @$x }
        my ($p, $r) = (samples($ARGV[0]), samples($ARGV[1]));
        my ($i, $j) = (first($p), first($r));
        my $n = 0;
        $n++ while $j + $n < @$r && $i + $n < @$p && $p->[$i + $n] == $r->[$j + $n];
        print "$n of ", @$r - $j, "\n";
    ' "$1" "$2"
}
matched=$(same_samples "$work/played.f32" "$work/rendered.f32")
check "and sounds the render's samples exactly ($matched)" test "${matched% of *}" = "${matched#* of }"

# Nothing is cut from the end: a note held to the tune's end (no fade)
# reaches the sink whole before the device closes.
parecord --raw --latency-msec=20 -d ci.monitor --rate=48000 --channels=1 --format=float32le "$work/held.f32" &
recorder=$!
sleep 0.5
check "speaker play of a held note exits 0" timeout 20 "$speaker" play "$work/a.tune" -q
stop_recording
"$speaker" render "$work/a.tune" --float -o "$work/held-rendered.f32" --format raw -q
matched=$(same_samples "$work/held.f32" "$work/held-rendered.f32")
check "and sounds it to its last sample ($matched)" test "${matched% of *}" = "${matched#* of }"

# --- devices: --list-devices, --device, the stream's name, --version ---
# A second sink, described with spaces as real devices are, beside the
# default "ci": --device must choose it.
other_module=$(pactl load-module module-null-sink sink_name=other rate=48000 channels=1 format=float32le \
    norewinds=1 "sink_properties='device.description=\"Other CI sink\"'")
other_index=$(pactl list sinks short | awk '$2 == "other" { print $1 }')
"$speaker" play --list-devices >"$work/devices.txt"
echo "e2e: speaker play --list-devices: $(paste -sd '|' "$work/devices.txt")"
check "--list-devices lists the default sink" grep -qFx "Null Output" "$work/devices.txt"
check "and the second one by its description" grep -qFx "Other CI sink" "$work/devices.txt"

# stream_of NAME: waits up to 3 s for the stream of application NAME and
# prints "SINK-INDEX|MEDIA-NAME" of it.
stream_of() {
    for _ in $(seq 30); do
        local found
        found=$(pactl list sink-inputs | awk -v app="\"$1\"" '
            /^Sink Input #/ { sink = ""; media = "" }
            $1 == "Sink:" { sink = $2 }
            $1 == "media.name" { media = substr($0, index($0, "=") + 2) }
            $1 == "application.name" && $3 == app { gsub(/"/, "", media); print sink "|" media; exit }')
        [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.1
    done
}
parecord --latency-msec=20 -d other.monitor --rate=48000 --channels=1 --format=s16le --file-format=wav \
    "$work/other.wav" &
recorder=$!
sleep 0.5
"$speaker" play "$work/a.tune" --device "Other CI sink" --end-time 2 -q &
player=$!
stream=$(stream_of speaker)
wait "$player" && rc=0 || rc=$?
stop_recording
check "speaker play --device 'Other CI sink' exits 0 (exit $rc)" test "$rc" -eq 0
check "its stream goes to that sink, named after the tune file ($stream)" test "$stream" = "$other_index|a"
check "and sounds there" "$tone_check" "$work/other.wav" 1773.2 0.5
"$speaker" play solo --end-time 2 -q &
player=$!
stream=$(stream_of speaker)
wait "$player" || true
check "a built-in tune's stream is named after it ($stream)" test "${stream#*|}" = "solo"

set +e
out=$("$speaker" play solo --device "No such sink" 2>&1)
rc=$?
set -e
echo "e2e: with an unknown device, speaker said: $out"
check "an unknown --device exits 1 (exit $rc)" test "$rc" -eq 1
names_devices() {
    [[ $(printf '%s\n' "$out" | wc -l) -eq 1 &&
        $out == "speaker: --device: no playback device named 'No such sink': the devices are "*"'Other CI sink'"* ]]
}
check "in one line that names the devices there are" names_devices
pactl unload-module "$other_module"

# The version asks the libraries, not the sound server: it answers with the
# server stopped (a connection to it would hang).
server=$(server_pid)
kill -STOP "$server"
set +e
version=$(timeout 3 "$speaker" --version)
rc=$?
set -e
kill -CONT "$server"
echo "e2e: speaker --version: $(printf '%s' "$version" | paste -sd '|')"
check "speaker --version answers without the sound server (exit $rc)" test "$rc" -eq 0
check "and names SDL2 and libsndfile" grep -qE "^SDL2 [0-9.]+.*, libsndfile [0-9.]+" <<<"$version"
# --- end of devices ---

# Ctrl-C stops the sound at once and ends speaker by SIGINT itself, so that
# the shell sees it (not an exit code of 130): a loop of commands stops too.
ended=$(ended_by "$speaker" play solo -q)
check "speaker play stopped by Ctrl-C dies by SIGINT ($ended)" test "${ended% *}" = "signal=2"
check "and ends within half a second of it ($ended)" test "${ended#* }" -lt 500

# Ctrl-C reaches a loop's shell as well as speaker (the terminal signals
# the whole process group): the loop must stop at the first one.
: >"$work/loop.log"
ended=$(ended_by bash -c "for t in solo duet trio; do '$speaker' play \$t --end-time 3 -q; echo \$t >>'$work/loop.log'; done")
check "a shell loop of speaker play stops at the first Ctrl-C ($ended)" test "${ended#* }" -lt 1000
check "and plays no further tune ($(wc -l <"$work/loop.log") more)" test ! -s "$work/loop.log"

# A sound server that stops answering (here: stopped) must not hold speaker:
# Ctrl-C ends it within half a second all the same.
server=$(server_pid)
ended=$(ended_by "$speaker" play solo -q -- stall "$server")
kill -CONT "$server"
check "with the sound server stalled, Ctrl-C ends speaker play ($ended)" test "${ended% *}" = "signal=2"
check "within half a second ($ended)" test "${ended#* }" -lt 500

# solo opens on D of octave 3: 359 * 108000 / 65536 Hz, for 1/6 s.
record "$work/solo.wav"
set +e
timeout -s INT 3 "$build/programs/solo"
rc=$?
set -e
stop_recording
check "solo runs until stopped (exit $rc)" test "$rc" -eq 130 -o "$rc" -eq 124
check "solo sounds its opening D at 592 Hz" "$tone_check" "$work/solo.wav" 591.6 0.12

# The sound server going away mid-play is said as such, in one line.
"$speaker" play solo -q 2>"$work/lost.txt" &
player=$!
sleep 1
kill -KILL "$(server_pid)"
set +e
wait "$player"
rc=$?
set -e
echo "e2e: with the server gone, speaker said: $(cat "$work/lost.txt")"
check "speaker play exits 1 when the server goes (exit $rc)" test "$rc" -eq 1
check "saying the server closed the connection" \
    test "$(cat "$work/lost.txt")" = "speaker: the sound server closed the connection"

# The same under play --view, in a terminal (tmux): the error is said on the
# shell's own screen, and the screen and cursor are given back.
start_server
view_tmux() { tmux -L "speaker-e2e-$$" "$@"; }
view_tmux new-session -d -s view -x 100 -y 30 \
    "env PULSE_SERVER=$PULSE_SERVER XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR TERM=xterm '$speaker' play solo --view; echo \"ended \$?\" >'$work/view-rc.txt'; sleep 60"
sleep 1.5
view_during=$(view_tmux display -p -t view '#{alternate_on}')
kill -KILL "$(server_pid)"
for _ in $(seq 50); do [ -s "$work/view-rc.txt" ] && break; sleep 0.1; done
view_after=$(view_tmux display -p -t view '#{alternate_on}#{cursor_flag}')
view_screen=$(view_tmux capture-pane -p -t view)
view_tmux kill-server
check "play --view takes the whole screen" test "$view_during" = 1
check "play --view, the server gone: exit 1" test "$(cat "$work/view-rc.txt" 2>/dev/null)" = "ended 1"
check "play --view, the server gone: screen and cursor given back" test "$view_after" = 01
check "play --view, the server gone: the error on the shell's screen" \
    grep -qx "speaker: the sound server closed the connection" <<<"$view_screen"

stop_server
set +e
out=$(timeout 20 "$speaker" play solo --end-time 1 -q 2>&1)
rc=$?
out2=$(timeout 20 "$build/programs/solo" 2>&1)
rc2=$?
set -e
echo "e2e: without a server, speaker said: $out"
echo "e2e: without a server, solo said: $out2"
check "speaker play without a device exits 69 (exit $rc)" test "$rc" -eq 69
check "solo without a device exits 1" test "$rc2" -eq 1
check "the error is one line" test "$(printf '%s\n' "$out" | wc -l)" -eq 1
set +e
out=$(timeout 20 "$speaker" play --list-devices 2>&1)
rc=$?
set -e
echo "e2e: without a server, speaker play --list-devices said: $out"
check "--list-devices without a server exits 69 (exit $rc)" test "$rc" -eq 69
check "in one line" test "$(printf '%s\n' "$out" | wc -l)" -eq 1

exit $failed

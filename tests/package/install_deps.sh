#!/usr/bin/env bash
# scripts/install-deps on a machine made to look fresh: a dpkg-query that
# knows no package, no node or npm on the path, and an apt-get that records
# what it is asked and talks as much as apt does. Each group asks for what
# its job needs and not the others' tools; an install says one line, and
# the end of apt's log only when apt fails.
#   tests/package/install_deps.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
deps=$source_dir/scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "  $*"; failed=1; }

mkdir "$work/bin" "$work/tmp"
for tool in bash sed awk grep tail mktemp id paste dirname cmp cp mkdir; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "$*" >>"$APT_CALLS"
i=0
while [ $i -lt 300 ]; do echo "Get:$i http://deb.debian.org/debian bookworm/main a-package"; i=$((i + 1)); done
if [ "$1" = install ] && [ -n "${APT_FAILS-}" ]; then echo "E: Unable to locate package $4"; exit 100; fi
EOF
chmod +x "$work/bin/"*

# fresh ARGS...: the script run on the fresh machine; its output in
# $work/out, $work/err, its status in $status, apt's calls in $work/calls.
fresh() {
    rm -f "$work/calls" "$work/tmp/"*
    status=0
    PATH=$work/bin TMPDIR=$work/tmp APT_CALLS=$work/calls "$deps" "$@" >"$work/out" 2>"$work/err" || status=$?
}
# group NAME: the packages a fresh machine gets for it, one a line.
group() { fresh --dry-run "$@"; cat "$work/out"; }
has() { grep -qx -- "$2" <<<"$1"; }

play=$(group play)
test_group=$(group test)
web=$(group web)
browser=$(group browser)
# Playing builds speaker (that play's packages suffice is checked below),
# with nothing only the tests, the web page or the fuzzers use.
for p in emscripten chromium nodejs npm clang libclang-rt-14-dev dosbox ffmpeg libgtest-dev libbenchmark-dev pulseaudio python3; do
    has "$play" "$p" && fail "play installs $p"
done
# The tests build everything play builds, and run the readers and emulators.
while read -r p; do has "$test_group" "$p" || fail "test lacks play's $p"; done <<<"$play"
for p in libgtest-dev libgmock-dev libbenchmark-dev libx86emu-dev dosbox ffmpeg sox python3-mido midicsv tmux pulseaudio; do
    has "$test_group" "$p" || fail "test lacks $p"
done
for p in emscripten chromium nodejs clang; do has "$test_group" "$p" && fail "test installs $p"; done
# The web page is built with emscripten, nasm for the DOS players it
# builds in, and node and npm for its bundle; the browser tests add the
# browser.
for p in emscripten nasm nodejs npm; do has "$web" "$p" || fail "web lacks $p"; done
for p in build-essential libsdl2-dev chromium; do has "$web" "$p" && fail "web installs $p"; done
for p in emscripten chromium nodejs npm; do has "$browser" "$p" || fail "browser lacks $p"; done
# No group named: every group, each package once.
all=$(group)
for p in $play $test_group $browser $(group fuzz); do has "$all" "$p" || fail "every group lacks $p"; done
[ "$(sort <<<"$all" | uniq -d)" = "" ] || fail "every group names a package twice: $(sort <<<"$all" | uniq -d)"
# A node already on the path is used, not Debian's.
ln -s "$(type -P true)" "$work/bin/node"
has "$(group browser)" nodejs && fail "browser installs nodejs though node is on the path"
rm "$work/bin/node"
# Every package is one Debian has (where apt has its lists: without them
# this and the check of play's packages are skipped).
lists=1
apt-cache show --no-all-versions dpkg >/dev/null 2>&1 || lists=0
if [ "$lists" -eq 1 ]; then
    known=$(apt-cache show --no-all-versions $all 2>/dev/null | sed -n 's/^Package: //p')
    for p in $all; do has "$known" "$p" || fail "Debian has no package $p"; done
fi

# Play's packages are all the default build of speaker needs: every tool
# and library its configuration finds belongs to one of them, to what they
# depend on, or to an essential package.
if [ "$lists" -eq 1 ]; then
    cmake -S "$source_dir" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DSPEAKER_BENCH=OFF >/dev/null
    closure=$( (apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
                    --no-replaces --no-enhances $play | grep -v '^ '
                dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }') | sort -u)
    # owners PATH: the packages that hold PATH (or what it links to; /usr/bin/X
    # is /bin/X to dpkg on a merged /usr), one a line.
    owners() {
        local real candidate held
        real=$(readlink -f "$1")
        for candidate in "$1" "$real" "${1#/usr}" "${real#/usr}"; do
            held=$(dpkg-query -S "$candidate" 2>/dev/null) || continue
            sed '/^diversion/d; s/: \/.*//; s/, /\n/g' <<<"$held" | sed 's/:.*//'
            return
        done
    }
    found=$(sed -n 's/^\([A-Za-z0-9_]*\):\(FILEPATH\|PATH\)=\(\/.*\)/\1 \3/p' "$work/build/CMakeCache.txt" | grep -v '^CMAKE_INSTALL_')
    [ -n "$found" ] || fail "the build's configuration found nothing"
    while read -r name path; do
        [ -e "$path" ] || continue
        holders=$(owners "$path")
        in_play=0
        for h in $holders; do has "$closure" "$h" && in_play=1; done
        [ "$in_play" -eq 1 ] || fail "the build finds $name ($path, in ${holders:-no package}), which play does not install"
    done <<<"$found"
fi

# With play's packages alone, the default build says in one error what
# it lacks and how to do without (GoogleTest and Google Benchmark, made
# not to be found).
for missing in GTest:BUILD_TESTING benchmark:SPEAKER_BENCH; do
    status=0
    cmake -S "$source_dir" -B "$work/without-$missing" -G Ninja "-DCMAKE_DISABLE_FIND_PACKAGE_${missing%%:*}=ON" \
        >/dev/null 2>"$work/err" || status=$?
    message=$(tr -s ' \n' ' ' <"$work/err")
    [ "$status" -ne 0 ] || fail "without ${missing%%:*}: the build configured"
    [[ $message == *"scripts/install-deps test installs it"*"-D${missing#*:}=OFF"* ]] ||
        fail "without ${missing%%:*}: $message"
done

# An install: one line, apt's talk in the log it names.
fresh play
[ "$status" -eq 0 ] || fail "install: status $status: $(cat "$work/err")"
log=$(ls "$work/tmp/")
[ "$(cat "$work/out")" = "installing $(wc -l <<<"$play") packages (log: $work/tmp/$log)" ] ||
    fail "install said: $(head -c 300 "$work/out")"
[ ! -s "$work/err" ] || fail "install wrote to standard error: $(head -c 300 "$work/err")"
grep -q '^Get:299 ' "$work/tmp/$log" || fail "apt's output is not in the log"
[ "$(head -1 "$work/calls")" = update ] || fail "no apt-get update first: $(cat "$work/calls")"
[ "$(tail -1 "$work/calls")" = "install -y --no-install-recommends $(paste -sd' ' <<<"$play")" ] ||
    fail "apt-get was asked: $(tail -1 "$work/calls")"

# A failed install: the end of the log, and a failing status.
APT_FAILS=1 fresh play
[ "$status" -eq 1 ] || fail "failed install: status $status"
grep -q '^E: Unable to locate package' "$work/err" || fail "failed install does not show apt's error: $(cat "$work/err")"
[ "$(wc -l <"$work/err")" -le 25 ] || fail "failed install shows $(wc -l <"$work/err") lines"

# A group that does not exist installs nothing.
fresh play tset
[ "$status" -eq 2 ] || fail "unknown group: status $status"
grep -q 'no group tset' "$work/err" || fail "unknown group: $(cat "$work/err")"
[ ! -e "$work/calls" ] || fail "unknown group: apt-get ran"

# The web groups' npm packages: npm ci in the source folder (here a copy
# of the script and a lockfile), said in one line, not again until the
# lockfile changes, and again after a failed npm ci, which shows the end
# of its log.
mkdir -p "$work/src/scripts"
cp "$deps" "$work/src/scripts/"
echo '{"lockfileVersion": 3}' >"$work/src/package-lock.json"
printf '%s\n' '#!/bin/sh' 'echo "$PWD $*" >>"$NPM_CALLS"' 'mkdir -p node_modules' \
    'if [ -n "${NPM_FAILS-}" ]; then echo "npm error code E404"; exit 1; fi' >"$work/bin/npm"
chmod +x "$work/bin/npm"
ln -s "$(type -P true)" "$work/bin/node"
npm_run() {
    rm -f "$work/npm" "$work/tmp/"*
    status=0
    PATH=$work/bin TMPDIR=$work/tmp APT_CALLS=$work/calls NPM_CALLS=$work/npm "$work/src/scripts/install-deps" "$@" \
        >"$work/out" 2>"$work/err" || status=$?
}
npm_run web
[ "$status" -eq 0 ] || fail "npm: status $status: $(cat "$work/err")"
[ "$(cat "$work/npm" 2>/dev/null)" = "$work/src ci --no-audit --no-fund" ] || fail "npm was asked: $(cat "$work/npm" 2>/dev/null)"
[ "$(tail -1 "$work/out")" = "installing the npm packages of package-lock.json (log: $(echo "$work/tmp/"speaker-npm-ci.*))" ] ||
    fail "npm ci said: $(cat "$work/out")"
npm_run browser
[ ! -e "$work/npm" ] || fail "npm ran again for the same lockfile"
npm_run play
[ ! -e "$work/npm" ] || fail "play ran npm"
echo '{"lockfileVersion": 3, "packages": {}}' >"$work/src/package-lock.json"
NPM_FAILS=1 npm_run web
[ "$status" -eq 1 ] || fail "failed npm ci: status $status"
grep -q 'npm error code E404' "$work/err" || fail "failed npm ci does not show its error: $(cat "$work/err")"
npm_run web
[ -e "$work/npm" ] || fail "npm ci did not run again after a failed one"
rm "$work/bin/node" "$work/bin/npm"

if [ "$failed" -ne 0 ]; then echo "install-deps: FAILED"; exit 1; fi
if [ "$lists" -eq 0 ]; then echo "install-deps: no apt package lists here (apt-get update): packages not checked"; exit 77; fi
echo "install-deps: ok"

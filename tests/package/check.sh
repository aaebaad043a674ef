#!/usr/bin/env bash
# The installed speaker, as a user gets it: `cmake --install` into a fresh
# prefix, and the Debian package cpack makes, installed by dpkg into a clean
# root folder (no containers here: dpkg --root), whose programs, man pages
# and tunes are then used for real, and removed again.
#   tests/package/check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check.sh BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
check() {  # check NAME COMMAND...: reports and remembers a failure
    local name=$1; shift
    if "$@"; then echo "package: $name: ok"; else echo "package: $name: FAILED"; failed=1; fi
}
# has_files ROOT FILE...: every file is there below ROOT.
has_files() {
    local root=$1 f missing=0; shift
    for f in "$@"; do [ -e "$root/$f" ] || { echo "  missing: $f"; missing=1; }; done
    return $missing
}
version=$(sed -n 's/^project(speaker VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")

common_files=(bin/speaker bin/trio bin/solo bin/duet
    share/speaker/tunes/trio.tune share/speaker/tunes/solo.tune share/speaker/tunes/duet.tune
    share/man/man1/speaker.1.gz share/man/man1/trio.1.gz share/man/man1/solo.1.gz share/man/man1/duet.1.gz
    share/bash-completion/completions/speaker share/doc/speaker/README.md)

# --- cmake --install, as from source into a prefix of one's own ---
cmake --install "$build" --prefix "$work/local" >/dev/null
check "cmake --install puts every file in its place" \
    has_files "$work/local" "${common_files[@]}" share/zsh/site-functions/_speaker

# --- the Debian package ---
cpack --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/pack/speaker_${version}_$(dpkg --print-architecture).deb
check "cpack makes $(basename "$deb")" test -f "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: Depends: $depends"
# The clean root has no packages: its Depends are the system's, checked by
# apt below.
mkdir -p "$work/root/var/lib/dpkg/info" "$work/root/var/lib/dpkg/updates"
: >"$work/root/var/lib/dpkg/status"
check "dpkg installs the package into a clean root" \
    bash -c "dpkg --root='$work/root' --force-depends -i '$deb' >'$work/dpkg.log' 2>&1 || { cat '$work/dpkg.log'; false; }"
root=$work/root/usr
check "the package puts every file below /usr" \
    has_files "$root" "${common_files[@]}" share/zsh/vendor-completions/_speaker

# Every shared library the programs load comes from a package that Depends
# names: nothing the build machine happens to have is assumed. Besides the
# linked ones, speaker opens these on first use.
opened="libSDL2-2.0.so.0 libsndfile.so.1 libcairo.so.2"
from_depends() {
    local program lib path owner ok=0
    for program in "$root"/bin/*; do
        for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p') $opened; do
            path=$(ldconfig -p | awk -v lib="$lib" '$1 == lib { print $NF; exit }')
            owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)
            [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -1 | cut -d: -f1)
            if ! sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | grep -qFx -- "$owner"; then
                echo "  $(basename "$program") needs $lib ($path, of '$owner'), which Depends does not name"
                ok=1
            fi
        done
        if readelf -d "$program" | grep -qE "R(UN)?PATH"; then
            echo "  $(basename "$program") keeps a library path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
            ok=1
        fi
    done
    return $ok
}
check "Depends names the package of every library the programs load" from_depends
check "no installed file names the source or build folder" \
    bash -c "! grep -rlF -e '$source_dir' -e '$build' '$root'"
# On a machine with nothing installed (an empty package status), apt finds
# every dependency in this Debian release's archive.
if compgen -G "/var/lib/apt/lists/*_Packages*" >/dev/null; then
    : >"$work/empty-status"
    check "apt resolves the package on an empty Debian $(. /etc/os-release && echo "$VERSION_ID")" \
        bash -c "apt-get install -s -o Dir::State::status='$work/empty-status' '$deb' >'$work/apt.log' 2>&1 ||
                 { cat '$work/apt.log'; false; }"
else
    echo "package: no apt package lists (apt-get update): the empty-system check is skipped"
fi

# --- the unpacked programs, run ---
speaker=$root/bin/speaker
out=$("$speaker" --version)
echo "package: speaker --version: $(paste -sd '|' <<<"$out")"
check "speaker --version names its version" test "$(head -1 <<<"$out")" = "speaker $version"
check "and SDL2's and libsndfile's" grep -qE "^SDL2 [0-9]+\.[0-9]+\.[0-9]+.*, libsndfile [0-9]+\.[0-9]+" <<<"$out"
check "speaker checks the installed tune files clean" \
    "$speaker" check "$root"/share/speaker/tunes/{trio,solo,duet}.tune
same_scores() {
    local t
    for t in trio solo duet; do
        cmp -s <("$speaker" score "$t") <("$speaker" score "$root/share/speaker/tunes/$t.tune") ||
            { echo "  $t.tune differs from the built-in $t"; return 1; }
    done
}
check "and they build the built-in tunes' scores" same_scores
check "speaker render writes a file" "$speaker" render solo --end-time 1 -o "$work/solo.wav" -q
check "speaker play --list-devices runs (SDL's dummy driver)" \
    test "$(SDL_AUDIODRIVER=dummy "$speaker" play --list-devices)" = "System audio output device"

# --- the man pages, as man shows them ---
man_clean() {  # man_clean PAGE.gz TEXT: man -l renders it without a warning, TEXT in it
    local shown
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$1" 2>"$work/man.err") || return 1
    [ ! -s "$work/man.err" ] || { sed 's/^/  /' "$work/man.err"; return 1; }
    grep -qF -- "$2" <<<"$shown" || { echo "  '$2' is not in $1"; return 1; }
}
check "man -l shows speaker.1 without warnings" man_clean "$root/share/man/man1/speaker.1.gz" "SPEAKER(1)"
check "man -l shows trio.1 without warnings" man_clean "$root/share/man/man1/trio.1.gz" "TRIO(1)"
check "the page's version is the package's" man_clean "$root/share/man/man1/speaker.1.gz" "speaker $version"
check "man solo finds the page of the programs" \
    bash -c "MANPATH='$root/share/man' MANWIDTH=80 man solo 2>/dev/null | grep -q 'trio, solo, duet'"

check "dpkg removes it, leaving nothing below /usr" \
    bash -c "dpkg --root='$work/root' -r speaker >'$work/dpkg.log' 2>&1 && test ! -e '$root' ||
             { cat '$work/dpkg.log'; find '$root' | head; false; }"

exit $failed

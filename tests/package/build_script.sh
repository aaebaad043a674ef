#!/usr/bin/env bash
# scripts/build away from a terminal, on a copy of the script in a small
# project of its own (its install step does nothing): a build says what the
# compiler says and nothing else, a build with nothing to do says nothing,
# a failed build or configuration shows the error and fails (naming a
# missing package). --play makes a build folder without tests or
# benchmarks and keeps one scripts/test made as it is.
#   tests/package/build_script.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "  $*"; failed=1; }

root=$work/root
mkdir -p "$root/scripts"
cp "$source_dir/scripts/build" "$root/scripts/build"
printf '#!/bin/sh\nexit 0\n' >"$root/scripts/install-deps"
chmod +x "$root/scripts/install-deps"
cat >"$root/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(small CXX)
option(BUILD_TESTING "" ON)
option(SPEAKER_BENCH "" ON)
add_compile_options(-Wall)
if(NEEDS_MISSING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(gone REQUIRED speaker-no-such-module)
endif()
add_executable(speaker speaker.cpp)
foreach(i RANGE 1 20)
  add_library(part_${i} STATIC part.cpp)
endforeach()
EOF
echo 'int main() { int unused = 0; return 0; }' >"$root/speaker.cpp"
echo 'int Part() { return 1; }' >"$root/part.cpp"

# build NAME ARGS...: scripts/build into the folder NAME; its output in
# $work/NAME.out, its status in $status.
build() {
    local name=$1; shift
    status=0
    LC_ALL=C BUILD_DIR=$work/$name "$root/scripts/build" "$@" >"$work/$name.out" 2>&1 </dev/null || status=$?
}
cached() { sed -n "s/^$2:BOOL=//p" "$work/$1/CMakeCache.txt" 2>/dev/null; }

build all
[ "$status" -eq 0 ] || fail "all: status $status: $(cat "$work/all.out")"
grep -q "unused variable 'unused'" "$work/all.out" || fail "all: the warning is not shown: $(cat "$work/all.out")"
grep -q '^\[[0-9]*/[0-9]*\]\|Building\|Linking\|^ninja\|^--' "$work/all.out" && fail "all: more than the warning: $(cat "$work/all.out")"
[ -f "$work/all/libpart_20.a" ] || fail "all: not everything was built"

build all
[ ! -s "$work/all.out" ] || fail "nothing to do: it said $(cat "$work/all.out")"

echo 'int main() { return missing; }' >"$root/speaker.cpp"
build all
[ "$status" -ne 0 ] || fail "failed build: status 0"
grep -q "'missing' was not declared" "$work/all.out" || fail "failed build: no error shown: $(cat "$work/all.out")"
echo 'int main() { return 0; }' >"$root/speaker.cpp"

# A missing package is named (CMake's error alone says "A required package
# was not found"; the name is in the report it writes on standard output).
build missing -DNEEDS_MISSING=ON
[ "$status" -ne 0 ] || fail "missing package: status 0"
grep -q "speaker-no-such-module.*not found" "$work/missing.out" ||
    fail "missing package: not named: $(cat "$work/missing.out")"

build play --play
[ "$status" -eq 0 ] || fail "play: status $status: $(cat "$work/play.out")"
[ -x "$work/play/speaker" ] || fail "play: no speaker"
[ -f "$work/play/libpart_1.a" ] && fail "play: built more than speaker"
[ "$(cached play BUILD_TESTING) $(cached play SPEAKER_BENCH)" = "OFF OFF" ] ||
    fail "play: a new folder has BUILD_TESTING, SPEAKER_BENCH $(cached play BUILD_TESTING) $(cached play SPEAKER_BENCH)"
build all  # the folder scripts/test builds in
build all --play
[ "$(cached all BUILD_TESTING) $(cached all SPEAKER_BENCH)" = "ON ON" ] ||
    fail "play: a folder scripts/test made became BUILD_TESTING, SPEAKER_BENCH $(cached all BUILD_TESTING) $(cached all SPEAKER_BENCH)"
BUILD_DIR=$work/play "$root/scripts/build" >/dev/null 2>&1
[ "$(cached play BUILD_TESTING) $(cached play SPEAKER_BENCH)" = "ON ON" ] ||
    fail "all: a folder play made keeps BUILD_TESTING, SPEAKER_BENCH $(cached play BUILD_TESTING) $(cached play SPEAKER_BENCH)"

if [ "$failed" -eq 0 ]; then echo "build script: ok"; else echo "build script: FAILED"; fi
exit "$failed"

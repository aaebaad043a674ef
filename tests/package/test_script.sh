#!/usr/bin/env bash
# scripts/test's report, against a real ctest: a copy of the script whose
# build step configures a small project of passing, failing, crashing and
# skipped tests. A run says ctest's summary line and each failure in full,
# with nothing for a test that passes, and fails as ctest does; the whole
# run is in the log it names.
#   tests/package/test_script.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "  $*"; failed=1; }

mkdir -p "$work/root/scripts" "$work/project"
cp "$source_dir/scripts/test" "$work/root/scripts/test"
cat >"$work/root/scripts/build" <<EOF
#!/bin/sh
exec cmake -S "$work/project" -B "\$BUILD_DIR" "\$@" >/dev/null
EOF
chmod +x "$work/root/scripts/build"
cat >"$work/project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(report NONE)
enable_testing()
foreach(i RANGE 1 40)
  add_test(NAME passes_${i} COMMAND sh -c "echo said by a passing test")
endforeach()
add_test(NAME skips COMMAND sh -c "exit 77")
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
if(WITH_FAILURES)
  add_test(NAME fails COMMAND sh -c "echo first line of the failure; echo its last line >&2; exit 3")
  add_test(NAME crashes COMMAND sh -c "echo before the crash; kill -SEGV $$")
endif()
EOF

# report NAME CMAKE_ARGS...: scripts/test into the build folder NAME; its
# output in $work/NAME.out, its status in $status.
report() {
    local name=$1; shift
    status=0
    BUILD_DIR=$work/$name "$work/root/scripts/test" "$@" >"$work/$name.out" 2>&1 </dev/null || status=$?
}

report passing
[ "$status" -eq 0 ] || fail "passing: status $status"
expected="running the tests (log: $work/passing/Testing/ctest.log)
100% tests passed, 0 tests failed out of 41
skipped: 1 (listed in $work/passing/Testing/ctest.log)"
[ "$(cat "$work/passing.out")" = "$expected" ] || fail "passing said: $(cat "$work/passing.out")"
grep -q 'Test *#40: passes_40 .* Passed' "$work/passing/Testing/ctest.log" || fail "passing: the log lacks the run"

report failing -DWITH_FAILURES=ON
out=$(cat "$work/failing.out")
[ "$status" -ne 0 ] || fail "failing: status 0"
for line in 'first line of the failure' 'its last line' 'before the crash' \
    '95% tests passed, 2 tests failed out of 43' 'The following tests FAILED:'; do
    grep -qxF "$line" <<<"$out" || fail "failing: no line '$line' in: $out"
done
grep -q 'Test *#[0-9]*: fails .*\*\*\*Failed' <<<"$out" || fail "failing: no line for the failed test in: $out"
grep -q 'Test *#[0-9]*: crashes .*\*\*\*Exception' <<<"$out" || fail "failing: no line for the crash in: $out"
grep -qx "skipped: 1 (listed in $work/failing/Testing/ctest.log)" <<<"$out" || fail "failing: skips not counted in: $out"
grep -q 'passes_\|said by a passing test\|Start ' <<<"$out" && fail "failing: passing tests shown: $out"
[ "$(wc -l <<<"$out")" -le 14 ] || fail "failing: $(wc -l <<<"$out") lines: $out"

if [ "$failed" -eq 0 ]; then echo "test script: ok"; else echo "test script: FAILED"; fi
exit "$failed"

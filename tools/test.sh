#!/usr/bin/env bash
# Sets up, builds both targets and runs every test. Prints a line per build
# and per suite, what failed (lines cut to $TR8K_TEST_COLUMNS, 160), and last
# "N passed, M failed"; exits non-zero when anything failed. Everything in
# full is kept in build/logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/setup.sh || exit 1
jobs=$(nproc)
logs="$root/build/logs"
mkdir -p "$logs"
columns=${TR8K_TEST_COLUMNS:-160}
passed=0
failed=0

cut_lines() { cut -c "1-$columns"; }
total() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

# build NAME CMAKE-ARGS...: a failed build ends the run, since its tests cannot.
build() {
  local name=$1 log="$logs/build-$1.log"
  shift
  if ! { cmake -S . -B "build/$name" "$@" && cmake --build "build/$name" -j "$jobs"; } >"$log" 2>&1; then
    grep -E 'error|Error' "$log" | head -n 30 | cut_lines
    echo "build $name: FAILED (build/logs/build-$name.log)"
    failed=$((failed + 1))
    total
  fi
  local warnings
  warnings=$(grep -c 'warning:' "$log")
  if [ "$warnings" -gt 0 ]; then
    echo "build $name: done, $warnings warnings (build/logs/build-$name.log)"
  else
    echo "build $name: done"
  fi
}

# Adds "P passed, F failed" to the grand total.
tally() {
  passed=$((passed + $1))
  failed=$((failed + $2))
}

# ctest_run NAME DIR ARGS...: one count line; the output of failed tests.
ctest_run() {
  local name=$1 dir=$2 log="$logs/ctest-$1.log"
  shift 2
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" >"$log" 2>&1
  local status=$? line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$line" ]; then
    tail -n 20 "$log" | cut_lines
    echo "ctest $name: no result (exit status $status, build/logs/ctest-$name.log)"
    tally 0 1
    return
  fi
  local bad all
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+)/\1/' <<<"$line")
  all=$(sed -E 's/.* out of ([0-9]+)/\1/' <<<"$line")
  [ "$status" -eq 0 ] || [ "$bad" -gt 0 ] || bad=1
  if [ "$bad" -gt 0 ]; then
    # Each failed test's own output, up to the next test's status line,
    # without Google Test's frame lines.
    awk '/\*\*\*(Failed|Timeout|Exception)|Not Run/ { show = 1; shown = 0 }
         /^ *[0-9]+\/[0-9]+ Test +#/ && !/\*\*\*|Not Run/ { show = 0 }
         /^ *Start +[0-9]+:|^[0-9]+% tests passed/ { show = 0 }
         /^\[(==========|----------|  PASSED  )\]|^Running main\(\)|^Note: Google Test filter|^ *$/ { next }
         show && shown++ < 60' "$log" | cut_lines
  fi
  echo "ctest $name: $((all - bad)) passed, $bad failed"
  tally $((all - bad)) "$bad"
}

build native -DCMAKE_BUILD_TYPE=RelWithDebInfo
build sanitize -DCMAKE_BUILD_TYPE=Debug -DTR8K_SANITIZE=ON
# The codec DLL's static libavcodec, built once per FFmpeg source version.
if ! ffmpeg_win32=$(tools/build-ffmpeg-win32.sh 2>"$logs/build-ffmpeg-win32.log"); then
  tail -n 20 "$logs/build-ffmpeg-win32.log" | cut_lines
  echo "build ffmpeg-win32: FAILED (build/logs/build-ffmpeg-win32.log)"
  failed=$((failed + 1))
  total
fi
build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DTR8K_FFMPEG_WIN32_PREFIX="$ffmpeg_win32"

export TR8K_NATIVE_BUILD="$root/build/native" TR8K_SANITIZE_BUILD="$root/build/sanitize" TR8K_WIN32_BUILD="$root/build/win32"

ctest_run native build/native
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest_run sanitize build/sanitize -LE slow

# Suites that run outside CTest (Wine, fuzzing, installing) keep a script in
# their own test folder, which ends on "suite NAME: P passed, F failed".
for suite in tests/*/run-suite.sh; do
  [ -e "$suite" ] || continue
  name=$(basename "$(dirname "$suite")")
  log="$logs/suite-$name.log"
  bash "$suite" >"$log" 2>&1
  status=$?
  line=$(grep -E "^suite $name: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  if [ -z "$line" ]; then
    # A suite without a count line counts as one check.
    good=$([ "$status" -eq 0 ] && echo 1 || echo 0)
    line="suite $name: $good passed, $((1 - good)) failed (no count line)"
  fi
  good=$(sed -E 's/^suite [^:]*: ([0-9]+) passed.*/\1/' <<<"$line")
  bad=$(sed -E 's/^suite [^:]*: [0-9]+ passed, ([0-9]+) failed.*/\1/' <<<"$line")
  if [ "$status" -ne 0 ] && [ "$bad" -eq 0 ]; then
    bad=1
    line="$line, but exit status $status"
  fi
  if [ "$bad" -gt 0 ]; then
    grep -E '^FAIL' "$log" | head -n 40 | cut_lines
    grep -qE '^FAIL' "$log" || tail -n 20 "$log" | cut_lines
  fi
  echo "$line"
  tally "$good" "$bad"
done

total

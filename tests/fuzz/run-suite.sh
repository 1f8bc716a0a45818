#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) in a tree of their own and
# runs each briefly over its seed corpus; new inputs go to a scratch folder,
# the seeds in the tree stay as they are. A long run, e.g. ten million inputs
# over four workers:
#   FUZZ_RUNS=10000000 FUZZ_WORKERS=4 tests/fuzz/run-suite.sh
# FUZZ_TARGETS picks targets (default "avi y4m").
# The AVI seeds that are not a job's own output come from make-seeds.py.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="${FUZZ_BUILD:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTR8K_FUZZ=ON >/dev/null
cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-8}" --target avi_fuzzer y4m_fuzzer >/dev/null

workers=${FUZZ_WORKERS:-1}
passed=0  # one check per target
for target in ${FUZZ_TARGETS:-avi y4m}; do
  work=$(mktemp -d)
  log=$(mktemp -d)
  # An AVI frame may be as large as a clip allows, so its limits are set
  # above a 2 GB frame buffer; a YUV4MPEG2 clip's buffers are bounded by the
  # file's own size (at most 64 KiB here), so anything near 64 MB is a
  # finding. The targets' own warnings (stderr) are closed; libFuzzer and the
  # sanitizers keep reporting.
  limits=(-rss_limit_mb=3072 -malloc_limit_mb=2200)
  [ "$target" = y4m ] && limits=(-rss_limit_mb=1024 -malloc_limit_mb=64)
  options=("${limits[@]}" -max_len=65536 -print_final_stats=1 -close_fd_mask=2
    -artifact_prefix="$build/$target-")
  status=0
  # Workers write their logs, fuzz-N.log, where they run.
  if [ -n "${FUZZ_RUNS:-}" ]; then
    runs_each=$(((FUZZ_RUNS + workers - 1) / workers))
    (cd "$log" && "$build/tests/fuzz/${target}_fuzzer" "${options[@]}" -runs="$runs_each" -jobs="$workers" \
      -workers="$workers" "$work" "$here/$target-seeds" >/dev/null 2>&1) || status=$?
  else
    (cd "$log" && "$build/tests/fuzz/${target}_fuzzer" "${options[@]}" -max_total_time="${FUZZ_SECONDS:-10}" \
      "$work" "$here/$target-seeds" >fuzz-0.log 2>&1) || status=$?
  fi
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"/fuzz-*.log
    echo "FAIL $target fuzzer: a finding, under $build/$target-*"
    echo "suite fuzz: $passed passed, 1 failed"
    exit 1
  fi
  units=$(cat "$log"/fuzz-*.log | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ n += $1 } END { print n + 0 }')
  echo "ok   $target fuzzer: $units inputs, no finding; corpus grew by $(ls "$work" | wc -l)"
  passed=$((passed + 1))
  rm -rf "$work" "$log"
done
echo "suite fuzz: $passed passed, 0 failed"

#!/usr/bin/env bash
# Builds the plan fuzzer with clang's libFuzzer, ASan and UBSan, outside the
# main build, and runs it briefly over the seed corpus; then checks under Wine
# that the Windows build reads and writes the same list bytes. A long run:
#   KEYLIST_FUZZ_RUNS=10000000 tests/keylist/run-suite.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="${KEYLIST_FUZZ_OUT:-$root/build/keylist-fuzz}"
mkdir -p "$out"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -I"$root" \
  "$here/fuzz/plan_fuzzer.cpp" \
  "$root/keylist/list_file.cpp" "$root/keylist/list_reader.cpp" "$root/keylist/key_frame_plan.cpp" "$root/plugin/settings.cpp" \
  "$root/platform/linux/win_memory.cpp" "$root/platform/linux/text_format.cpp" \
  -o "$out/plan_fuzzer"

# New inputs go to a scratch folder; the seed corpus in the tree stays as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The Linux global-memory layer gives out at most 65535 moveable handles per
# process and never reuses them; about one input in eight takes one, so long
# runs are split into processes of at most 250000 inputs sharing one corpus.
total=${KEYLIST_FUZZ_RUNS:-200000}
chunk=250000
done_runs=0
while [ "$done_runs" -lt "$total" ]; do
  runs=$((total - done_runs < chunk ? total - done_runs : chunk))
  "$out/plan_fuzzer" -runs="$runs" -max_len=4096 -dict="$here/fuzz/list.dict" -print_final_stats=1 \
    -artifact_prefix="$out/" "$work" "$here/fuzz/corpus" >"$out/last-run.log" 2>&1 || {
    tail -n 40 "$out/last-run.log"
    echo "FAIL plan fuzzer: see $out/last-run.log"
    echo "suite keylist: 0 passed, 1 failed"
    exit 1
  }
  grep -h 'number_of_executed_units' "$out/last-run.log"
  done_runs=$((done_runs + runs))
done
echo "ok   plan fuzzer: $done_runs runs, corpus $(ls "$work" | wc -l) new inputs"

if [ -n "${KEYLIST_SKIP_WINE:-}" ]; then
  echo "suite keylist: 1 passed, 0 failed"
  exit 0
fi
i686-w64-mingw32-g++ -std=c++17 -O1 -Wall -Wextra -static -I"$root" \
  "$here/wine/list_bytes_check.cpp" \
  "$root/keylist/list_file.cpp" "$root/keylist/list_reader.cpp" "$root/keylist/key_frame_plan.cpp" "$root/plugin/settings.cpp" \
  -luser32 -lkernel32 -o "$out/list_bytes_check.exe"
files=$(mktemp -d)
trap 'rm -rf "$work" "$files"' EXIT
status=0
checks=$(WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine "$out/list_bytes_check.exe" "Z:${files//\//\\}" 2>/dev/null | tr -d '\r' | grep -v '^wine: ') || status=$?
echo "$checks"
# The fuzzer's run counts as one check beside the Windows program's own.
# shellcheck source=../support/count-line.sh
source "$root/tests/support/count-line.sh"
read_count_line "$checks" "$status" "list bytes under Wine"
echo "suite keylist: $((count_passed + 1)) passed, $count_failed failed"
[ "$count_failed" -eq 0 ]

#!/usr/bin/env bash
# Builds the plan fuzzer with clang's libFuzzer, ASan and UBSan, outside the
# main build, and runs it briefly over the seed corpus. Longer runs:
#   build/keylist-fuzz/plan_fuzzer -runs=10000000 <work dir> tests/keylist/fuzz/corpus
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="$root/build/keylist-fuzz"
mkdir -p "$out"

clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Wall -Wextra -I"$root" \
  "$here/fuzz/plan_fuzzer.cpp" \
  "$root/keylist/list_file.cpp" "$root/keylist/key_frame_plan.cpp" "$root/plugin/settings.cpp" \
  "$root/platform/linux/win_memory.cpp" "$root/platform/linux/text_format.cpp" \
  -o "$out/plan_fuzzer"

# New inputs go to a scratch folder; the seed corpus in the tree stays as it is.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$out/plan_fuzzer" -runs="${KEYLIST_FUZZ_RUNS:-200000}" -max_len=4096 -dict="$here/fuzz/list.dict" \
  -print_final_stats=1 -artifact_prefix="$out/" "$work" "$here/fuzz/corpus" 2>&1 | tail -n 12

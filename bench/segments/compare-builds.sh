#!/usr/bin/env bash
# Two builds of tr8k on the same `--jobs` job, run by turns (A, B, A, B ...):
# the median wall time of each, B's speed-up over A, and whether both wrote
# the same AVI and log. For a change that must not move a byte but should
# save time; a change that moves split points shows here as "differ".
#
#   bench/segments/compare-builds.sh TR8K_A TR8K_B CLIP.y4m [TR8K ARGS...]
# Environment: RUNS (7), JOBS (8), WORK_DIR (/tmp). The default arguments
# are the segments bench's: --engine mmx --bitrate 3000.
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 TR8K_A TR8K_B CLIP.y4m [TR8K ARGS...]" >&2; exit 2; }
a=$(realpath "$1") b=$(realpath "$2") clip=$(realpath "$3")
shift 3
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--engine mmx --bitrate 3000)
runs=${RUNS:-7}
jobs=${JOBS:-8}
work=$(mktemp -d "${WORK_DIR:-/tmp}/tr8k-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Both write out.avi in a folder of their own: the stream's name is the
# output path.
mkdir "$work/a" "$work/b"
run() {  # build folder -> wall seconds
  local start end
  start=$(date +%s.%N)
  (cd "$2" && "$1" "$clip" -y "${args[@]}" --jobs "$jobs" -o out.avi --log out.txt >/dev/null 2>"$2/stderr.txt") ||
    { cat "$2/stderr.txt" >&2; return 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", e - s }'
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
wa=() wb=()
for _ in $(seq "$runs"); do
  wa+=("$(run "$a" "$work/a")")
  wb+=("$(run "$b" "$work/b")")
done
ma=$(printf '%s\n' "${wa[@]}" | median)
mb=$(printf '%s\n' "${wb[@]}" | median)
same=differ
cmp -s "$work/a/out.avi" "$work/b/out.avi" && cmp -s "$work/a/out.txt" "$work/b/out.txt" && same=same
printf '%-28s A %6.3f s  B %6.3f s  A/B %5.3f  output %s\n' "$(basename "$clip")" "$ma" "$mb" \
  "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print a / b }')" "$same"
echo "A runs: ${wa[*]}"
echo "B runs: ${wb[*]}"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

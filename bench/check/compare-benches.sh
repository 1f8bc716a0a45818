#!/usr/bin/env bash
# Two builds of check_block_noise_bench run by turns (A, B, A, B ...), each
# turn one pass over the benchmarks FILTER picks: the median time of each
# benchmark on each side, and B's speed-up over A. A benchmark only one side
# has (a variant the other build lacks) shows with one time.
#
#   bench/check/compare-benches.sh BENCH_A BENCH_B
# Environment: RUNS (5), FILTER (a Google Benchmark regex; default the loud
# and codec frames), MIN_TIME (0.2s a benchmark a turn).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 BENCH_A BENCH_B" >&2; exit 2; }
command -v jq >/dev/null || { echo "needs jq" >&2; exit 2; }
a=$(realpath "$1") b=$(realpath "$2")
runs=${RUNS:-5}
filter=${FILTER:-'/(loud|codec)$'}
min_time=${MIN_TIME:-0.2s}
work=$(mktemp -d /tmp/tr8k-check-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT

for run in $(seq "$runs"); do
  for side in a b; do
    bench=$a
    [ "$side" = b ] && bench=$b
    "$bench" --benchmark_filter="$filter" --benchmark_min_time="$min_time" --benchmark_format=json 2>/dev/null |
      jq -r '.benchmarks[] | select(.run_type == "iteration") | "\(.name) \(.real_time / 1000)"' >>"$work/$side.txt"
  done
done

echo "load: $(uptime | sed 's/.*load average: //')"
printf '%-34s %12s %12s %8s\n' benchmark "A us" "B us" "A/B"
awk '
  FNR == 1 { side++ }
  { times[side, $1] = times[side, $1] " " $2; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
  function median(list,   v, k, i, j, t) {
    k = split(list, v, " ")
    if (k == 0) return ""
    for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return (k % 2) ? v[(k + 1) / 2] : (v[k / 2] + v[k / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= n; i++) {
      name = order[i]; ma = median(times[1, name]); mb = median(times[2, name])
      ratio = (ma != "" && mb != "") ? sprintf("%.2f", ma / mb) : "-"
      printf "%-34s %12s %12s %8s\n", name, (ma == "" ? "-" : sprintf("%.1f", ma)), (mb == "" ? "-" : sprintf("%.1f", mb)), ratio
    }
  }' "$work/a.txt" "$work/b.txt"

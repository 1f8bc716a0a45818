#!/usr/bin/env bash
# How well the split points that `tr8k segments -n K` chooses share a clip's
# work: each segment is encoded alone, one after the other, as the recipe's
# `--segment I/K --split-at ...` (the job a --jobs child runs), and its
# processor time (user and system) is taken, the median of RUNS. Alone, a
# segment's time is its own work, free of what the other children and the
# machine's load do to the wall time of a --jobs run. Prints each segment's
# frames, why it starts where it does, its frames of warm-up and its time, then
# the longest against the mean.
#
#   bench/segments/child-times.sh TR8K CLIP.y4m [K] [TR8K ARGS...]
# Environment: RUNS (3), WORK_DIR (/tmp). The default arguments are the
# segments bench's: --engine mmx --bitrate 3000.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 TR8K CLIP.y4m [K] [TR8K ARGS...]" >&2; exit 2; }
host=$(realpath "$1") clip=$(realpath "$2")
count=${3:-8}
shift $(($# >= 3 ? 3 : 2))
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--engine mmx --bitrate 3000)
runs=${RUNS:-3}
work=$(mktemp -d "${WORK_DIR:-/tmp}/tr8k-child-times.XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
"$host" segments "$clip" -n "$count" "${args[@]}" >"$work/segments.txt"
segments=$(wc -l <"$work/segments.txt")
points=$(awk 'NR > 1 { print $2 }' "$work/segments.txt" | paste -sd,)
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A times=()
for _ in $(seq "$runs"); do
  for i in $(seq "$segments"); do
    split=()
    [ -z "$points" ] || split=(--split-at "$points")
    /usr/bin/time -f '%U %S' -o "$work/time.txt" "$host" "$clip" -y "${args[@]}" --segment "$i/$segments" \
      "${split[@]}" -o "$work/part.avi" >/dev/null 2>"$work/stderr.txt" || { cat "$work/stderr.txt" >&2; exit 1; }
    times[$i]="${times[$i]:-} $(awk '{ print $1 + $2 }' "$work/time.txt")"
    warm[$i]=$(sed -n 's/.*after \([0-9]*\) frames of warm-up.*/\1/p' "$work/stderr.txt")
  done
done
printf '%-7s %6s %6s %-8s %5s %7s\n' segment first frames reason warm cpu_s
for i in $(seq "$segments"); do
  read -r _ first frames reason < <(sed -n "${i}p" "$work/segments.txt")
  printf '%-7s %6s %6s %-8s %5s %7s\n' "$i/$segments" "$first" "$frames" "$reason" "${warm[$i]:-0}" \
    "$(tr ' ' '\n' <<<"${times[$i]}" | grep . | median)"
done | tee "$work/table.txt"
awk '{ t = $6; s += t; if (t > m) m = t } END { printf "segments %d, mean %.3f s, longest %.3f s (%.3f of the mean), all %.2f s\n", NR, s / NR, m, m * NR / s, s }' \
  "$work/table.txt"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Two builds of tr8k (or one build under two environments) on one-process
# jobs, run by turns (A, B, A, B ...) on each clip and engine: the median wall
# time and the median processor time (user + system, all threads) of each,
# A over B, and whether both wrote the same AVI. For a change that must not
# move a byte but should save time.
#
#   bench/speed/compare-builds.sh TR8K_A TR8K_B
# Environment: CLIP_DIR (make-clips.sh clips; made there when missing,
# default /tmp/lavc-clips), CLIPS (mandelbrot life cellauto bars gradients
# noise cuts), SIZES (640x480 1280x720), ENGINES (none plain), RUNS (5),
# ENV_A / ENV_B (NAME=VALUE ... set for that side only, e.g.
# TR8K_DIB_ROWS_VARIANT=avx2).
# The jobs are the speed bench's: --codec MP42 --bitrate 3000.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 TR8K_A TR8K_B" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
a=$(realpath "$1") b=$(realpath "$2")
runs=${RUNS:-5}
sizes=(${SIZES:-640x480 1280x720})
clips=${CLIPS:-mandelbrot life cellauto bars gradients noise cuts}
engines=${ENGINES:-none plain}
clip_dir=${CLIP_DIR:-/tmp/lavc-clips}
read -r -a env_a <<<"${ENV_A:-}"
read -r -a env_b <<<"${ENV_B:-}"
work=$(mktemp -d /tmp/tr8k-compare-speed.XXXXXX)
trap 'rm -rf "$work"' EXIT
for size in "${sizes[@]}"; do
  for clip in $clips; do
    [ -e "$clip_dir/$clip-$size.y4m" ] || FRAMES=300 CLIPS=$clip "$root/bench/clips/make-clips.sh" "$clip_dir" "$size" >/dev/null
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Each side writes out.avi in a folder of its own: the stream's name is the
# output path.
mkdir "$work/a" "$work/b"
timer_of() {  # tr8k -> its build's encode timer, or nothing
  local timer
  timer=$(realpath -m "$(dirname "$1")/../bench/speed/libtr8k_encode_timer.so")
  if [ -e "$timer" ]; then echo "$timer"; fi
}
timer_a=$(timer_of "$a") timer_b=$(timer_of "$b")
run() {  # tr8k folder timer clip engine env... -> "wall cpu main" in seconds
  local tr8k=$1 dir=$2 timer=$3 clip=$4 engine=$5 TIMEFORMAT='%R %U %S' main=-
  shift 5
  rm -f "$dir/timer.txt"
  { time (cd "$dir" && env "$@" TR8K_ENCODE_TIMER_OUT="$dir/timer.txt" LD_PRELOAD="$timer" \
      "$tr8k" "$clip" --codec MP42 --bitrate 3000 --engine "$engine" -y -o out.avi >/dev/null 2>"$dir/stderr.txt") ; } \
    2>"$dir/time.txt"
  if [ -s "$dir/timer.txt" ]; then main=$(awk '$3 != "" { printf "%.3f", $3 }' "$dir/timer.txt"); fi
  [ -n "$main" ] || main=-
  awk -v main="$main" '{ printf "%.3f %.3f %s\n", $1, $2 + $3, main }' "$dir/time.txt"
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %-9s %-6s %7s %7s %6s %6s %7s %7s %6s %7s %7s %s\n' clip size engine wall_A wall_B A/B pairs cpu_A cpu_B \
  A/B main_A main_B output
for size in "${sizes[@]}"; do
  for clip in $clips; do
    y4m=$clip_dir/$clip-$size.y4m
    for engine in $engines; do
      : >"$work/t.a"; : >"$work/t.b"
      for _ in $(seq "$runs"); do
        run "$a" "$work/a" "$timer_a" "$y4m" "$engine" "${env_a[@]}" >>"$work/t.a"
        run "$b" "$work/b" "$timer_b" "$y4m" "$engine" "${env_b[@]}" >>"$work/t.b"
      done
      col() {
        local values
        values=$(cut -d' ' -f"$2" "$work/t.$1")
        if grep -qx -- - <<<"$values"; then echo -; else median <<<"$values"; fi
      }
      wa=$(col a 1) wb=$(col b 1) ca=$(col a 2) cb=$(col b 2) ma=$(col a 3) mb=$(col b 3)
      pairs=$(paste -d' ' "$work/t.a" "$work/t.b" | awk '{ print $1 / $4 }' | median)
      same=differ
      cmp -s "$work/a/out.avi" "$work/b/out.avi" && same=same
      printf '%-10s %-9s %-6s %7.3f %7.3f %6.3f %6.3f %7.3f %7.3f %6.3f %7s %7s %s\n' "$clip" "$size" "$engine" "$wa" \
        "$wb" "$(awk -v a="$wa" -v b="$wb" 'BEGIN { print a / b }')" "$pairs" "$ca" "$cb" \
        "$(awk -v a="$ca" -v b="$cb" 'BEGIN { print a / b }')" "$ma" "$mb" "$same"
    done
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# The plug-in's job through tr8k (block-noise engine off, and the MMX engine)
# against ffmpeg's own msmpeg4v2 encoder, fed the same raw bgr24 frames at the
# same bitrate: time ratios, file sizes, luma PSNR and the worst 8x8 block
# luma error of each, then ffmpeg again at the bitrate that matches the size
# of the engine's file within 5%.
#
#   bench/lavc/run-bench.sh [BUILD_DIR]     (default build/native)
# Environment: FRAMES (300), BITRATE in kbit/s (3000), RUNS per timing (5),
# CLIP_FILTER (an ffmpeg source filter in place of the test pattern).
#
# ffmpeg runs on one thread (encoder and colour conversion), as the job does.
# The runs of the three encoders alternate and each keeps its fastest wall
# time and its least CPU time (user + system), so that load from elsewhere on
# the machine weighs on all of them alike.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
compare=$build/bench/lavc/tr8k_lavc_compare
frames=${FRAMES:-300}
bitrate=${BITRATE:-3000}
runs=${RUNS:-5}
for tool in "$host" "$compare"; do
  [ -x "$tool" ] || { echo "missing $tool: build the tree first" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tr8k-lavc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

calc() { awk "BEGIN { printf \"%.3f\", ($1) }"; }  # parenthesised: a bare > would redirect

# Prints "wall cpu" in seconds for one run of a command.
timed() {
  local TIMEFORMAT='%R %U %S' line
  line=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$line"
}

measure() {  # AVI, source, size -> "psnr worst meanworst"
  ffmpeg -v error -y -i "$1" -f rawvideo -pix_fmt bgr24 "$work/decoded.bgr"
  "$compare" "$2" "$work/decoded.bgr" "${3%x*}" "${3#*x}" | awk '{print $4, $6, $8}'
}

# The plug-in's key-frame interval at 30 frames per second and 9 seconds.
gop=271
line() { printf '%-9s %-21s %7s %6s %6s %7s %7s %9s %7s %11s\n' "$@"; }
line size encoder kbit/s wall cpu wall/ff cpu/ff bytes psnr_y worst_block
for size in 640x480 1280x720; do
  source=$work/clip-$size.bgr
  ffmpeg -v error -y -f lavfi -i "${CLIP_FILTER:-testsrc2=size=$size:rate=30}" -frames:v "$frames" \
    -pix_fmt bgr24 -f rawvideo "$source"

  ffmpeg_run() {  # kbit/s, output
    ffmpeg -v error -y -threads 1 -filter_threads 1 -f rawvideo -pix_fmt bgr24 -s "$size" -r 30 -i "$source" \
      -c:v msmpeg4v2 -b:v "$(($1 * 1024))" -g "$gop" "$2"
  }
  tr8k_run() {  # engine
    "$host" -y "$source" --size "$size" --rate 30/1 --codec MP42 --bitrate "$bitrate" --engine "$1" \
      -o "$work/tr8k-$1.avi"
  }
  declare -A wall=() cpu=()
  for _ in $(seq "$runs"); do
    for encoder in ffmpeg none mmx; do
      if [ "$encoder" = ffmpeg ]; then
        read -r w c < <(timed ffmpeg_run "$bitrate" "$work/ffmpeg.avi")
      else
        read -r w c < <(timed tr8k_run "$encoder")
      fi
      if [ -z "${wall[$encoder]:-}" ] || [ "$(calc "$w < ${wall[$encoder]}")" = 1.000 ]; then wall[$encoder]=$w; fi
      if [ -z "${cpu[$encoder]:-}" ] || [ "$(calc "$c < ${cpu[$encoder]}")" = 1.000 ]; then cpu[$encoder]=$c; fi
    done
  done
  for encoder in ffmpeg none mmx; do
    if [ "$encoder" = ffmpeg ]; then avi=$work/ffmpeg.avi name="ffmpeg msmpeg4v2"; else
      avi=$work/tr8k-$encoder.avi name="tr8k engine $encoder"; fi
    read -r psnr worst mean < <(measure "$avi" "$source" "$size")
    line "$size" "$name" "$bitrate" "${wall[$encoder]}" "${cpu[$encoder]}" \
      "$(calc "${wall[$encoder]} / ${wall[ffmpeg]}")" "$(calc "${cpu[$encoder]} / ${cpu[ffmpeg]}")" \
      "$(stat -c %s "$avi")" "$psnr" "$worst/$mean"
  done

  # ffmpeg at the bitrate whose file matches the engine's file size.
  target=$(stat -c %s "$work/tr8k-mmx.avi")
  rate=$bitrate
  for _ in 1 2 3 4 5 6; do
    ffmpeg_run "$rate" "$work/ffmpeg-matched.avi"
    got=$(stat -c %s "$work/ffmpeg-matched.avi")
    [ "$(calc "($got - $target) / $target < 0.05 && ($got - $target) / $target > -0.05")" = 1.000 ] && break
    rate=$(awk "BEGIN { printf \"%d\", $rate * $target / $got }")
  done
  read -r psnr worst mean < <(measure "$work/ffmpeg-matched.avi" "$source" "$size")
  line "$size" "ffmpeg, size matched" "$rate" - - - - "$got" "$psnr" "$worst/$mean"
  unset wall cpu
done
echo "worst_block: mean absolute luma error of the worst 8x8 block, over the clip / averaged per frame"

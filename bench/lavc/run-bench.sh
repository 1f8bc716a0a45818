#!/usr/bin/env bash
# The plug-in's job through tr8k (block-noise engine off, and the MMX engine)
# against ffmpeg's own msmpeg4v2 encoder, fed the same raw bgr24 frames at the
# same bitrate: time ratios, file sizes, luma PSNR and the worst 8x8 block
# luma error of each, then ffmpeg again at the bitrate that matches the size
# of the engine's file within 5%.
#
#   bench/lavc/run-bench.sh [BUILD_DIR]     (default build/native)
# Environment: FRAMES (300), BITRATE in kbit/s (3000), RUNS per timing (3).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
compare=$build/bench/lavc/tr8k_lavc_compare
frames=${FRAMES:-300}
bitrate=${BITRATE:-3000}
runs=${RUNS:-3}
for tool in "$host" "$compare"; do
  [ -x "$tool" ] || { echo "missing $tool: build the tree first" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tr8k-lavc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Seconds of the fastest of $runs runs of a command.
fastest() {
  local best="" start end t
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || (($(echo "$t < $best" | bc -l))); then best=$t; fi
  done
  echo "$best"
}

measure() {  # AVI, source, size -> "psnr worst meanworst"
  local avi=$1 source=$2 size=$3
  ffmpeg -v error -y -i "$avi" -f rawvideo -pix_fmt bgr24 "$work/decoded.bgr"
  "$compare" "$source" "$work/decoded.bgr" "${size%x*}" "${size#*x}" | awk '{print $4, $6, $8}'
}

# The plug-in's key-frame interval at 30 frames per second and 9 seconds.
gop=271
printf '%-9s %-22s %8s %7s %10s %8s %11s %10s\n' size encoder kbit/s seconds ratio bytes psnr_y worst_block
for size in 640x480 1280x720; do
  source=$work/clip-$size.bgr
  # A test pattern with moving parts (CLIP_FILTER replaces it).
  ffmpeg -v error -y -f lavfi -i "${CLIP_FILTER:-testsrc2=size=$size:rate=30}" -frames:v "$frames" \
    -pix_fmt bgr24 -f rawvideo "$source"

  ffmpeg_run() {  # kbit/s, output
    ffmpeg -v error -y -threads 1 -f rawvideo -pix_fmt bgr24 -s "$size" -r 30 -i "$source" \
      -c:v msmpeg4v2 -b:v "$(($1 * 1024))" -g "$gop" "$2"
  }
  reference=$(fastest ffmpeg_run "$bitrate" "$work/ffmpeg.avi")
  read -r psnr worst mean < <(measure "$work/ffmpeg.avi" "$source" "$size")
  printf '%-9s %-22s %8s %7.2f %10s %8s %11s %10s\n' "$size" "ffmpeg msmpeg4v2" "$bitrate" "$reference" 1.00 \
    "$(stat -c %s "$work/ffmpeg.avi")" "$psnr" "$worst/$mean"

  for engine in none mmx; do
    out=$work/tr8k-$engine.avi
    t=$(fastest "$host" "$source" --size "$size" --rate 30/1 --codec MP42 --bitrate "$bitrate" --engine "$engine" -o "$out")
    read -r psnr worst mean < <(measure "$out" "$source" "$size")
    printf '%-9s %-22s %8s %7.2f %10.3f %8s %11s %10s\n' "$size" "tr8k engine $engine" "$bitrate" "$t" \
      "$(echo "$t / $reference" | bc -l)" "$(stat -c %s "$out")" "$psnr" "$worst/$mean"
  done

  # ffmpeg at the bitrate whose file matches the engine's file size.
  target=$(stat -c %s "$work/tr8k-mmx.avi")
  rate=$bitrate
  for _ in 1 2 3 4 5; do
    ffmpeg_run "$rate" "$work/ffmpeg-matched.avi"
    got=$(stat -c %s "$work/ffmpeg-matched.avi")
    off=$(echo "($got - $target) / $target" | bc -l)
    if (($(echo "$off < 0.05 && $off > -0.05" | bc -l))); then break; fi
    rate=$(echo "$rate * $target / $got" | bc)
  done
  read -r psnr worst mean < <(measure "$work/ffmpeg-matched.avi" "$source" "$size")
  printf '%-9s %-22s %8s %7s %10s %8s %11s %10s\n' "$size" "ffmpeg, size matched" "$rate" - - "$got" "$psnr" \
    "$worst/$mean"
done
echo "worst_block: mean absolute luma error of the worst 8x8 block over the clip / averaged per frame"

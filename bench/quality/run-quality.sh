#!/usr/bin/env bash
# Quality at equal size: tr8k (block-noise engine off, and on) against
# ffmpeg's msmpeg4v2, one-pass and two-pass, each ffmpeg run at the bitrate
# whose file matches the tr8k file within 5%. Per clip and size it prints the
# achieved rate over the request, the key frames (and how many of them were
# forced), the spread of the delta frames' sizes (standard deviation over
# mean), luma PSNR and the worst 8x8 block (mean absolute error) of the
# decoded Y plane against the source's own Y plane, over the clip and on
# average per frame, and the wall time.
#
# Two luma comparisons: psnr_y takes the decoded Y plane as it is coded;
# conv_y first takes it into the source's own range and matrix. tr8k codes
# BT.601 limited range whatever the source (what MS-MPEG4 players assume), so
# a full-range or BT.709 source's planes differ from its own before any
# coding; ffmpeg codes the source's planes as they are, so for its files the
# two are the same. The bars clip is BT.709 (lavfi's bars are), which
# YUV4MPEG2 cannot say: tr8k is told with --input-matrix bt709.
#
#   bench/quality/run-quality.sh [BUILD_DIR]     (default build/native)
# Environment: CLIP_DIR (where the clips are made and kept, /tmp/tr8k-clips), TMPDIR (scratch, /tmp),
# CLIPS and SIZES (subsets, as bench/clips/make-clips.sh takes them),
# FRAMES (300), BITRATE in kbit/s (3000), ENGINE (the engine that is on, plain).
#
# ffmpeg runs on one thread with the plug-in's key-frame interval (-g 271, 9 s
# at 30 fps); its "at request" row shows whether it meets the request itself.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
compare=$build/bench/lavc/tr8k_lavc_compare
clip_dir=${CLIP_DIR:-/tmp/tr8k-clips}
bitrate=${BITRATE:-3000}
engine=${ENGINE:-plain}
frames=${FRAMES:-300}
read -r -a sizes <<<"${SIZES:-640x480 1280x720}"
read -r -a clips <<<"${CLIPS:-mandelbrot life cellauto bars gradients noise cuts}"
for tool in "$host" "$compare"; do
  [ -x "$tool" ] || { echo "missing $tool: build the tree first" >&2; exit 2; }
done
FRAMES=$frames CLIPS="${clips[*]}" "$root/bench/clips/make-clips.sh" "$clip_dir" "${sizes[@]}" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/tr8k-quality.XXXXXX")
trap 'rm -rf "$work"' EXIT
gop=271

calc() { awk "BEGIN { printf \"%.3f\", ($1) }"; }
seconds() { local start=$1; awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }'; }

luma() {  # video -> raw Y planes, copied as coded (no range or matrix conversion)
  ffmpeg -v error -y -i "$1" -vf extractplanes=y -f rawvideo -pix_fmt gray "$2"
}

# The Y planes go through pipes, not files: at 1280x720 each is 276 MB, and
# a shared scratch disk filled up under three of them.
compare_luma() {  # producer video -> "psnr worst/mean-worst"; producer writes the decoded Y planes
  local fifos=$work/fifo.$BASHPID
  mkdir "$fifos" && mkfifo "$fifos/source.y" "$fifos/decoded.y"
  luma "$source" "$fifos/source.y" &
  "$1" "$2" "$fifos/decoded.y" &
  "$compare" "$fifos/source.y" "$fifos/decoded.y" "${size%x*}" "${size#*x}" gray | awk '{print $4, $6 "/" $8}'
  wait || true
  rm -rf "$fifos"
}

matrix_of() {  # clip -> the matrix its planes are in
  [ "$1" = bars ] && echo bt709 || echo bt601
}

range_of() {  # y4m -> tv|pc, as its header says
  head -c 200 "$1" | head -n 1 | grep -q 'XCOLORRANGE=FULL' && echo pc || echo tv
}

conv_luma() {  # tr8k avi -> raw Y planes in the source's range and matrix, by way of float RGB
  ffmpeg -v error -y -i "$1" -vf "scale=in_color_matrix=bt601:in_range=tv,format=gbrpf32le,\
scale=out_color_matrix=$(matrix_of "$clip"):out_range=$(range_of "$source"),format=yuv444p,extractplanes=y" \
    -f rawvideo -pix_fmt gray "$2"
}

measure() {  # avi encoder -> "psnr worst/mean-worst conv-psnr conv-worst/mean-worst"
  local raw conv
  raw=$(compare_luma luma "$1")
  conv=$raw
  # A BT.601 limited-range source is coded as it is: taken through RGB, the
  # decoded pictures would only lose what falls outside RGB's gamut.
  if [ "$2" = tr8k ] && { [ "$(matrix_of "$clip")" != bt601 ] || [ "$(range_of "$source")" != tv ]; }; then
    conv=$(compare_luma conv_luma "$1")
  fi
  echo "$raw $conv"
}

rate_of() {  # avi -> achieved kbit/s of the video stream (1 kbit = 1024 bits)
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk -v n="$frames" '{ s += $1 } END { printf "%.1f", s * 8 / 1024 / (n / 30) }'
}

keys_of() {  # avi -> "keys forced": a key is periodic when it comes a whole interval after the last
  ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" |
    awk -v g="$gop" '{ if (index($1, "K")) { k++; if (NR > 1 && NR - 1 - last != g) f++; last = NR - 1 } }
      END { printf "%d %d\n", k, f }'
}

spread_of() {  # avi -> standard deviation over mean of the delta frames' sizes
  ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 "$1" |
    awk -F, '!index($2, "K") { n++; s += $1; q += $1 * $1 }
      END { m = s / n; v = q / n - m * m; printf "%.2f\n", (v > 0 ? sqrt(v) : 0) / m }'
}

ffmpeg_run() {  # kbit/s passes output
  local args=(-v error -y -threads 1 -filter_threads 1 -i "$source" -c:v msmpeg4v2 -b:v "$(($1 * 1024))" -g "$gop")
  if [ "$2" = 2 ]; then
    ffmpeg "${args[@]}" -pass 1 -passlogfile "$work/pass" -f avi /dev/null
    ffmpeg "${args[@]}" -pass 2 -passlogfile "$work/pass" "$3"
  else
    ffmpeg "${args[@]}" "$3"
  fi
}

matched() {  # target-avi passes -> ffmpeg output within 5% of the target's size, its time in $elapsed
  local target rate got start
  target=$(stat -c %s "$1")
  rate=$(awk -v b="$target" -v n="$frames" 'BEGIN { printf "%d", b * 8 / 1024 / (n / 30) }')
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N)
    ffmpeg_run "$rate" "$2" "$work/ffmpeg.avi"
    elapsed=$(seconds "$start")
    got=$(stat -c %s "$work/ffmpeg.avi")
    [ "$(calc "($got - $target) / $target < 0.05 && ($got - $target) / $target > -0.05")" = 1.000 ] && return
    rate=$(awk -v r="$rate" -v t="$target" -v g="$got" 'BEGIN { printf "%d", r * t / g }')
  done
}

row() { printf '%-9s %-10s %-22s %7s %5s %6s %6s %7s %11s %7s %11s %7s\n' "$@"; }
report() {  # clip name avi time
  local keys forced psnr worst conv conv_worst
  read -r keys forced < <(keys_of "$3")
  read -r psnr worst conv conv_worst < <(measure "$3" "${2%% *}")
  row "$size" "$1" "$2" "$(calc "$(rate_of "$3") / $bitrate")" "$keys" "$forced" "$(spread_of "$3")" "$psnr" \
    "$worst" "$conv" "$conv_worst" "$4"
}

row size clip encoder rate/req keys forced spread psnr_y worst/mean conv_y worst/mean time_s
for size in "${sizes[@]}"; do
  for clip in "${clips[@]}"; do
    source=$clip_dir/$clip-$size.y4m
    start=$(date +%s.%N)
    ffmpeg_run "$bitrate" 1 "$work/ff-request.avi"
    report "$clip" "ffmpeg 1-pass @request" "$work/ff-request.avi" "$(seconds "$start")"
    for e in none "$engine"; do
      start=$(date +%s.%N)
      "$host" "$source" --codec MP42 --bitrate "$bitrate" --engine "$e" --input-matrix "$(matrix_of "$clip")" \
        -y -o "$work/tr8k.avi" >/dev/null 2>&1
      report "$clip" "tr8k engine $e" "$work/tr8k.avi" "$(seconds "$start")"
      for passes in 1 2; do
        matched "$work/tr8k.avi" "$passes"
        report "$clip" "  ffmpeg $passes-pass, =size" "$work/ffmpeg.avi" "$elapsed"
      done
    done
  done
done
echo "rate/req: achieved video rate over the request; spread: of the delta frames' sizes, deviation over mean"
echo "worst/mean: mean absolute Y error of the worst 8x8 block, over the clip / averaged per frame"
echo "conv_y: tr8k's decoded pictures taken from BT.601 limited range into the source's range and matrix first"

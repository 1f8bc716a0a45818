#!/usr/bin/env bash
# The work of a job counted in instructions (valgrind's callgrind), beside
# ffmpeg's: a figure this machine's swings in speed do not move, where the
# time bench's ratios move by a third from one run to the next. It cannot
# see memory stalls, and the AVX-512 variants run as AVX2 under valgrind, so
# it tells where the work goes, not what the time ratio is.
#
# For each clip, size and engine, over the first FRAMES frames (60):
#   main     the plug-in's output function (the job's main thread: colour
#            conversion into the codec, encoding, the check's decode and
#            compare, the frame kept aside, the writer), per frame
#   reader   the host's reading thread (file read, YUV4MPEG2 to BGR), per frame
#   codec    libavcodec's encode calls (and decode calls, engine on) in our job
#   floor    ffmpeg's whole run (its main function: reading, encoding,
#            writing) at the request (engine none), or at our file's size plus
#            its run decoding that file (engine on): the floors of the time bench
#   main/fl  main over floor
#   to_yuv, to_bgr, check, aside   parts of main: the driver's BGR to 4:2:0
#            step, its decoded picture back to BGR, the block-noise check, the
#            frame kept aside for the codec
#
#   bench/speed/count-work.sh [BUILD]      (default build/native)
# Environment: CLIP_DIR (make-clips.sh clips, default /tmp/lavc-clips), CLIPS,
# SIZES (640x480 1280x720), ENGINES (none plain), FRAMES (60).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
[ -x "$host" ] || { echo "missing $host: build the tree first" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "needs valgrind" >&2; exit 2; }
frames=${FRAMES:-60}
sizes=(${SIZES:-640x480 1280x720})
clips=${CLIPS:-mandelbrot life cellauto bars gradients noise cuts}
engines=${ENGINES:-none plain}
clip_dir=${CLIP_DIR:-/tmp/lavc-clips}
work=$(mktemp -d /tmp/tr8k-count-work.XXXXXX)
trap 'rm -rf "$work"' EXIT
for size in "${sizes[@]}"; do
  for clip in $clips; do
    [ -e "$clip_dir/$clip-$size.y4m" ] || FRAMES=300 CLIPS=$clip "$root/bench/clips/make-clips.sh" "$clip_dir" "$size" >/dev/null
  done
done

counted() {  # out command... : callgrind's counts into out
  local out=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >/dev/null 2>&1
}
# The inclusive count of each named function (summed), 0 when none ran.
inclusive() {  # out name...
  local out=$1
  shift
  callgrind_annotate --inclusive=yes --threshold=100 "$out" 2>/dev/null | awk -v names="$*" '
    BEGIN { n = split(names, want, " ") }
    { for (i = 1; i <= n; i++) if (index($0, ":" want[i] " [") > 0 || index($0, ":" want[i] "(") > 0) {
        v = $1; gsub(",", "", v); sum[i] = v } }
    END { t = 0; for (i = 1; i <= n; i++) t += sum[i]; printf "%.0f\n", t }'
}
. "$root/bench/speed/ffmpeg_at.sh"
FRAMES_AT_30=$frames
per_frame() { awk -v v="$1" -v f="$frames" 'BEGIN { printf "%.2f", v / f / 1e6 }'; }

echo "== instructions per frame (millions; callgrind, first $frames frames; main/fl = our main thread over ffmpeg's runs)"
printf '%-10s %-9s %-6s %8s %8s %8s %8s %7s %6s %7s %7s %7s %7s\n' clip size engine main reader codec floor main/fl size% \
  to_yuv to_bgr check aside
encode_calls="avcodec_send_frame avcodec_receive_packet"
decode_calls="avcodec_send_packet avcodec_receive_frame"
for size in "${sizes[@]}"; do
  for clip in $clips; do
    cut=$work/cut.y4m
    ffmpeg -v error -nostdin -y -i "$clip_dir/$clip-$size.y4m" -frames:v "$frames" -c:v copy -f yuv4mpegpipe "$cut" 2>/dev/null ||
      ffmpeg -v error -nostdin -y -i "$clip_dir/$clip-$size.y4m" -frames:v "$frames" -f yuv4mpegpipe "$cut"
    for engine in $engines; do
      counted "$work/ours.cg" "$host" "$cut" --codec MP42 --bitrate 3000 --engine "$engine" -y -o "$work/ours.avi"
      main=$(inclusive "$work/ours.cg" PluginOutput)
      reader=$(inclusive "$work/ours.cg" ReadAhead)
      if [ "$engine" = none ]; then
        codec=$(inclusive "$work/ours.cg" $encode_calls)
        ffmpeg_at 3072k "$cut" "$work/ff.avi"
        counted "$work/ff.cg" ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i "$cut" -c:v msmpeg4v2 -b:v 3072k -g 271 "$work/ff.avi"
        floor=$(inclusive "$work/ff.cg" main)
      else
        codec=$(inclusive "$work/ours.cg" $encode_calls $decode_calls)
        rate=$(matched_rate "$cut" "$work/ours.avi" "$work/ff.avi")
        counted "$work/ff.cg" ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i "$cut" -c:v msmpeg4v2 -b:v "$rate" -g 271 "$work/ff.avi"
        counted "$work/ffdec.cg" ffmpeg -v error -nostdin -threads 1 -i "$work/ff.avi" -f null -
        floor=$(($(inclusive "$work/ff.cg" main) + $(inclusive "$work/ffdec.cg" main)))
      fi
      parts=()
      for name in ConvertDibToPicture PictureToDib "CheckBlockNoise CheckBlockNoiseMmx" CopyFrameAside; do
        parts+=("$(per_frame "$(inclusive "$work/ours.cg" $name)")")
      done
      share=$(awk -v a="$(stat -c %s "$work/ff.avi")" -v b="$(stat -c %s "$work/ours.avi")" 'BEGIN { printf "%.0f", 100 * a / b }')
      printf '%-10s %-9s %-6s %8s %8s %8s %8s %7s %6s %7s %7s %7s %7s\n' "$clip" "$size" "$engine" "$(per_frame "$main")" \
        "$(per_frame "$reader")" "$(per_frame "$codec")" "$(per_frame "$floor")" \
        "$(awk -v a="$main" -v b="$floor" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')" "$share" "${parts[@]}"
    done
  done
done

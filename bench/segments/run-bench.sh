#!/usr/bin/env bash
# A job in segments against the same job in one process and against ffmpeg's
# own msmpeg4v2 encoder, on long 1280x720 clips with the MMX check engine on:
# wall and processor time (medians of alternating runs), file size and luma
# PSNR against the single job, peak memory per process and in all of a run's
# processes at once, whether ffmpeg decodes every AVI without a message, and
# whether frame count, key flags and the joined log agree.
#
#   bench/segments/run-bench.sh [BUILD_DIR]          (default build/native)
# Environment: FRAMES (3000), CLIPS (mandelbrot cuts bars), JOBS (8),
# RUNS per timing (3), CLIP_DIR (where the clips are kept between runs,
# default /tmp/tr8k-bench-clips), BITRATE in kbit/s (3000), WORK_DIR (where
# the AVIs and parts are written, /tmp; a checked mandelbrot comes to more
# than 600 MB for each encoder).
#
# FLOOR=1 also times ffmpeg doing the work a checked job cannot avoid, as
# bench/speed/run-speed.sh counts it: its encode at the single job's file
# size, its decode of that file, and its time for one intra frame (from 300
# frames encoded with -g 1) for each key frame the check forced. x_floor is
# that floor's time over each row's: how many times faster than ffmpeg doing
# the same work.
#
# The machine's load is printed before and after: the speed-up of --jobs can
# only be as good as the cores that are free.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
[ -x "$host" ] || { echo "missing $host: build the tree first" >&2; exit 2; }
frames=${FRAMES:-3000}
jobs=${JOBS:-8}
runs=${RUNS:-3}
bitrate=${BITRATE:-3000}
clip_dir=${CLIP_DIR:-/tmp/tr8k-bench-clips}
floor=${FLOOR:-0}
read -r -a clips <<<"${CLIPS:-mandelbrot cuts bars}"
size=1280x720
work=$(mktemp -d "${WORK_DIR:-/tmp}/tr8k-segments-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

FRAMES=$frames CLIPS="${clips[*]}" "$root/bench/clips/make-clips.sh" "$clip_dir/$frames" "$size" >/dev/null
# A clip of scenes (cuts) is shorter than asked for; it is played again until
# it is long enough, which keeps a hard cut every 50 frames.
for clip in "${clips[@]}"; do
  source=$clip_dir/$frames/$clip-$size.y4m
  have=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$source")
  if [ "$have" -lt "$frames" ]; then
    ffmpeg -v error -nostdin -y -stream_loop -1 -i "$source" -frames:v "$frames" -strict -1 -f yuv4mpegpipe \
      "$source.part" && mv "$source.part" "$source"
  fi
done

. "$root/bench/speed/ffmpeg_at.sh"
calc() { awk "BEGIN { printf \"%.3f\", ($1) }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs a command, printing "wall cpu peak_kb private_kb total_private_kb": the
# wall time, the processor time of all its processes (user and system), the
# peak resident size of any one of its processes from the kernel's
# accounting (which counts the pages of the mapped clip too), and, sampled
# every 0.1 s from RssAnon, the peak private memory of any one process and
# of all of them together.
measure_run() {
  local out=$work/time.txt one=0 total=0
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >/dev/null 2>"$work/stderr.txt" &
  local timer=$! top
  while kill -0 "$timer" 2>/dev/null; do
    top=$(pgrep -P "$timer" | head -n 1 || true)
    if [ -n "$top" ]; then
      read -r biggest sum < <({ echo "$top"; pgrep -P "$top" || true; } |
        while read -r pid; do cat "/proc/$pid/status" 2>/dev/null || true; done |
        awk '/^RssAnon:/ { s += $2; if ($2 > m) m = $2 } END { print m + 0, s + 0 }')
      if [ "$biggest" -gt "$one" ]; then one=$biggest; fi
      if [ "$sum" -gt "$total" ]; then total=$sum; fi
    fi
    sleep 0.1
  done
  wait "$timer" || { cat "$work/stderr.txt" >&2; return 1; }
  awk -v one="$one" -v total="$total" '{ printf "%s %.2f %s %s %s\n", $1, $2 + $3, $4, one, total }' "$out"
}

psnr_y() {  # AVI, source
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi '[0:v][1:v]psnr' -f null - 2>&1 |
    sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -n 1
}

check_avi() {  # AVI, log or "" -> "ok" or what is wrong
  local said count keys logged
  said=$(ffmpeg -nostdin -v warning -i "$1" -f null - 2>&1 | head -c 200)
  [ -z "$said" ] || { echo "ffmpeg: $said"; return; }
  count=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1")
  [ "$count" = "$frames" ] || { echo "$count frames"; return; }
  if [ -n "$2" ]; then
    keys=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | grep -n K |
      cut -d: -f1 | awk '{ print $1 - 1 }' | paste -sd' ')
    logged=$(tr -d '\r' <"$2" | grep -E '^[0-9]+$' | paste -sd' ')
    [ "$keys" = "$logged" ] || { echo "log and key flags differ"; return; }
  fi
  echo ok
}

echo "machine: $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
line() { printf '%-10s %-7s %7s %7s %7s %8s %7s %10s %7s %9s %7s %8s %8s %9s %s\n' "$@"; }
line clip encoder wall_s cpu_s x_jobs1 x_ffmpeg x_floor bytes size_% psnr_y d_db rss_kb anon_kb anon_sum checks
for clip in "${clips[@]}"; do
  source=$clip_dir/$frames/$clip-$size.y4m
  encoders=(jobs1 "jobs$jobs" ffmpeg)
  declare -A walls=() cpus=() rss=() anon=() total=()
  if [ "$floor" = 1 ]; then
    # The single job's file and forced key frames are the same on every run (its
    # summary, on standard output, counts them).
    "$host" "$source" -y --engine mmx --bitrate "$bitrate" -o "$work/jobs1.avi" >"$work/summary.txt" 2>&1
    forced=$(forced_key_frames "$work/summary.txt")
    floor_rate=$(FRAMES_AT_30=$frames matched_rate "$source" "$work/jobs1.avi" "$work/floor.avi")
    floor_parts=(floor_encode floor_decode floor_intra)
  fi
  for _ in $(seq "$runs"); do
    for part in ${floor_parts[@]+"${floor_parts[@]}"}; do
      case $part in
        floor_encode) cmd=(ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -i "$source" -c:v msmpeg4v2
          -b:v "$floor_rate" -g 271 "$work/floor.avi") ;;
        floor_decode) cmd=(ffmpeg -nostdin -v error -threads 1 -i "$work/floor.avi" -f null -) ;;
        floor_intra) cmd=(ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -i "$source" -frames:v 300
          -c:v msmpeg4v2 -b:v "$floor_rate" -g 1 "$work/intra.avi") ;;
      esac
      read -r w c _ < <(measure_run "${cmd[@]}")
      walls[$part]="${walls[$part]:-} $w"
      cpus[$part]="${cpus[$part]:-} $c"
    done
    for encoder in "${encoders[@]}"; do
      case $encoder in
        jobs1) cmd=("$host" "$source" -y --engine mmx --bitrate "$bitrate" -o "$work/jobs1.avi" --log "$work/jobs1.txt") ;;
        ffmpeg) cmd=(ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 -i "$source" -c:v msmpeg4v2
          -b:v "$((bitrate * 1024))" -g 271 "$work/ffmpeg.avi") ;;
        *) cmd=("$host" "$source" -y --engine mmx --bitrate "$bitrate" --jobs "$jobs" -o "$work/$encoder.avi"
          --log "$work/$encoder.txt") ;;
      esac
      read -r w c m a t < <(measure_run "${cmd[@]}")
      walls[$encoder]="${walls[$encoder]:-} $w"
      cpus[$encoder]="${cpus[$encoder]:-} $c"
      rss[$encoder]=$m
      anon[$encoder]=$a
      total[$encoder]=$t
    done
  done
  base_bytes=$(stat -c %s "$work/jobs1.avi")
  base_psnr=$(psnr_y "$work/jobs1.avi" "$source")
  declare -A median_wall=() median_cpu=()
  for encoder in "${encoders[@]}" ${floor_parts[@]+"${floor_parts[@]}"}; do
    median_wall[$encoder]=$(tr ' ' '\n' <<<"${walls[$encoder]}" | grep . | median)
    median_cpu[$encoder]=$(tr ' ' '\n' <<<"${cpus[$encoder]}" | grep . | median)
  done
  floor_wall=
  if [ "$floor" = 1 ]; then
    intra_frames=$((frames < 300 ? frames : 300))
    floor_wall=$(calc "${median_wall[floor_encode]} + ${median_wall[floor_decode]} + $forced * ${median_wall[floor_intra]} / $intra_frames")
    floor_cpu=$(calc "${median_cpu[floor_encode]} + ${median_cpu[floor_decode]} + $forced * ${median_cpu[floor_intra]} / $intra_frames")
  fi
  for encoder in "${encoders[@]}"; do
    avi=$work/$encoder.avi
    log=$work/$encoder.txt
    [ "$encoder" = ffmpeg ] && log=
    bytes=$(stat -c %s "$avi")
    psnr=$(psnr_y "$avi" "$source")
    line "$clip" "$encoder" "${median_wall[$encoder]}" "${median_cpu[$encoder]}" "$(calc "${median_wall[jobs1]} / ${median_wall[$encoder]}")" \
      "$(calc "${median_wall[ffmpeg]} / ${median_wall[$encoder]}")" \
      "$([ -z "$floor_wall" ] && echo - || calc "$floor_wall / ${median_wall[$encoder]}")" "$bytes" \
      "$(calc "100 * ($bytes - $base_bytes) / $base_bytes")" "$psnr" "$(calc "$psnr - $base_psnr")" \
      "${rss[$encoder]}" "${anon[$encoder]}" "${total[$encoder]}" "$(check_avi "$avi" "$log")"
  done
  if [ -n "$floor_wall" ]; then
    bytes=$(stat -c %s "$work/floor.avi")
    line "$clip" floor "$floor_wall" "$floor_cpu" "$(calc "${median_wall[jobs1]} / $floor_wall")" \
      "$(calc "${median_wall[ffmpeg]} / $floor_wall")" 1.000 "$bytes" "$(calc "100 * ($bytes - $base_bytes) / $base_bytes")" \
      "$(psnr_y "$work/floor.avi" "$source")" - - - - "$forced forced, at $floor_rate bit/s"
  fi
  unset walls cpus rss anon total median_wall median_cpu
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

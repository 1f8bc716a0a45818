#!/usr/bin/env bash
# tr8k against ffmpeg's own msmpeg4v2 encoder on YUV4MPEG2 clips from
# bench/clips/make-clips.sh: time with the check engine off and on, peak
# memory for 300 and 3000 frames of YUV4MPEG2, raw bgr24 and mp4 input, and
# the luma the colour conversions keep.
#
#   bench/speed/run-speed.sh [BUILD_DIR]     (default build/native)
# Environment: RUNS per timing (5), CLIPS (make-clips.sh names, default all),
# SIZES (640x480 1280x720), LONG (3000: frames of the long clips), PARTS
# (which tables: "time handover colour memory"), CLIP_DIR (where the clips are made
# and kept; default a fresh temporary folder), COLD (1: each timed run starts with
# the clip out of the page cache, as a clip read from disk).
#
# Both code on one thread, ffmpeg as -threads 1 -c:v msmpeg4v2 -b:v 3072k
# -g 271 (the plug-in's 3000 kbit/s of 1024 bits and its 9 s key interval at
# 30 fps); tr8k reads its input on a second thread. The runs alternate and
# each keeps its median wall time and its median processor time (user and
# system, all threads), so that load from elsewhere weighs on both alike.
#
# The engine-on floor is what the job cannot avoid: ffmpeg encoding every
# frame, ffmpeg decoding every frame, and ffmpeg's time for one intra frame
# (from a run with -g 1) for each key frame the check or the scene test
# forced (the engine-on job's summary says which). enc/key is the encoder calls spent per key frame of the
# engine-on job, counted by bench/lavc's call counter.
#
# The handover table times both on the same 24-bit pictures: the clip
# converted once to raw bgr24, which is what the plug-in is handed by its
# host and hands its codec, so ffmpeg pays the conversion to the encoder's
# 4:2:0 too, and its decodes for the floor give bgr24, as the plug-in asks of
# the codec for its check. What the time table's ratios lose against these is
# the cost of handing YUV pictures over as 24-bit RGB, which ffmpeg on
# YUV4MPEG2 never pays.
#
# lavc is the processor time libavcodec's encoder itself took in the
# engine-off job against ffmpeg's (bench/speed's encode timer, preloaded into
# both timed runs), and qpP the mean quantiser of their delta frames: where
# lavc is well above 1 and the quantisers differ, the two encoders were
# asked for different work; where they match, the rest of the ratio is the
# job's own work around the encoder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
roundtrip=$build/bench/speed/tr8k_colour_round_trip
counter=$build/bench/lavc/libtr8k_call_counter.so
timer=$build/bench/speed/libtr8k_encode_timer.so
runs=${RUNS:-5}
sizes=(${SIZES:-640x480 1280x720})
long=${LONG:-3000}
for tool in "$host" "$roundtrip" "$counter" "$timer"; do
  [ -x "$tool" ] || { echo "missing $tool: build the tree first" >&2; exit 2; }
done
clips=${CLIPS:-mandelbrot life cellauto bars gradients noise cuts}
work=$(mktemp -d /tmp/tr8k-speed-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
clip_dir=${CLIP_DIR:-$work/clips}
FRAMES=300 CLIPS=$clips "$root/bench/clips/make-clips.sh" "$clip_dir" "${sizes[@]}" >/dev/null

calc() { awk "BEGIN { printf \"%.3f\", ($1) }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed() {  # command... -> "wall cpu": seconds of wall time and of processor time (user + system)
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}
cold=${COLD:-0}
evict() {  # file: out of the page cache where COLD=1
  [ "$cold" = 1 ] || return 0
  python3 -c 'import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
os.close(fd)' "$1"
}
rss() {  # command... -> peak resident set of the command in KiB
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"
}

ffmpeg_encode() {  # input output [ffmpeg input options...]
  local input=$1 output=$2
  shift 2
  ffmpeg_at 3072k "$input" "$output" "$@"
}
. "$root/bench/speed/ffmpeg_at.sh"
tr8k_encode() {  # input engine output [tr8k options...]
  local input=$1 engine=$2 output=$3
  shift 3
  "$host" "$input" --codec MP42 --bitrate 3000 --engine "$engine" -y -o "$output" "$@"
}
key_frames() { ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | grep -c K; }
# The mean quantiser of an MS-MPEG4 file's delta frames, from the decoder's
# per-macroblock dump; these encoders give every macroblock of a frame the
# frame's quantiser, so the first one stands for the frame.
mean_delta_qp() {
  ffmpeg -v debug -debug qp -nostdin -i "$1" -f null - 2>&1 | tr '\r' '\n' | awk '
    /New frame, type:/ { delta = $NF == "P"; first = 1; next }
    first && /^\[msmpeg4/ { first = 0; if (!delta) next
      q = $4; if (length(q) > 1) q = substr(q, 1, 2); sum += q; n++ }
    END { printf "%.1f", n ? sum / n : 0 }'
}
# Runs a command with the encode timer preloaded; its line goes to file.
with_timer() {  # file command...
  local out=$1
  shift
  TR8K_ENCODE_TIMER_OUT=$out LD_PRELOAD=$timer "$@"
}

parts=" ${PARTS:-time handover colour memory} "
if [[ $parts == *" time "* ]]; then
echo "== time (median of $runs alternating runs, seconds; ratio = tr8k / ffmpeg or / floor; ncpu, pcpu: as ratio, of processor time)"
echo "   floor req: ffmpeg at the request; floor size: ffmpeg at the engine-on file's size (size% = its file / ours)"
if [ "$cold" = 1 ]; then echo "   (each run reads its clip from disk: COLD=1)"; fi
echo "   load: $(uptime | sed 's/.*load average: //')"
printf '%-10s %-9s %6s %6s %5s %6s %6s %5s %6s %5s %5s %6s %4s %7s %5s %5s %5s %5s %11s\n' clip size ffmpeg none ratio \
  plain fl_req /req fl_siz /size size% forced keys enc/key ncpu pc/req pc/siz lavc qpP_ours/ff
for size in "${sizes[@]}"; do
  for clip in $clips; do
    y4m=$clip_dir/$clip-$size.y4m
    # The engine-on file is the same on every run: its size is known now.
    tr8k_encode "$y4m" plain "$work/plain.avi" >/dev/null 2>&1
    rate=$(matched_rate "$y4m" "$work/plain.avi" "$work/ffsize.avi")
    : >"$work/t.ff"; : >"$work/t.none"; : >"$work/t.plain"; : >"$work/t.ffsize"; : >"$work/e.ff"; : >"$work/e.none"
    : >"$work/t.decode"; : >"$work/t.decode_size"; : >"$work/t.intra"; : >"$work/t.intra_size"
    intra_at() { ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 -i "$y4m" -c:v msmpeg4v2 -b:v "$1" -g 1 "$work/intra.avi"; }
    # The floors' parts run in the same turns as the jobs, so that each of
    # them is a median over the same spells of the machine as the jobs are.
    for _ in $(seq "$runs"); do
      evict "$y4m"; timed with_timer "$work/e.ff" ffmpeg_encode "$y4m" "$work/ff.avi" >>"$work/t.ff"
      evict "$y4m"; timed with_timer "$work/e.none" tr8k_encode "$y4m" none "$work/none.avi" >>"$work/t.none"
      evict "$y4m"; timed tr8k_encode "$y4m" plain "$work/plain.avi" >>"$work/t.plain"
      evict "$y4m"; timed ffmpeg_at "$rate" "$y4m" "$work/ffsize.avi" >>"$work/t.ffsize"
      timed ffmpeg -v error -nostdin -threads 1 -i "$work/ff.avi" -f null - >>"$work/t.decode"
      timed ffmpeg -v error -nostdin -threads 1 -i "$work/ffsize.avi" -f null - >>"$work/t.decode_size"
      evict "$y4m"; timed intra_at 3072k >>"$work/t.intra"
      evict "$y4m"; timed intra_at "$rate" >>"$work/t.intra_size"
    done
    col() { cut -d' ' -f"$2" "$work/t.$1" | median; }
    ff=$(col ff 1) none=$(col none 1) plain=$(col plain 1) ffsize=$(col ffsize 1)
    ff_cpu=$(col ff 2) none_cpu=$(col none 2) plain_cpu=$(col plain 2) ffsize_cpu=$(col ffsize 2)
    ff_enc=$(cut -d' ' -f2 "$work/e.ff" | median) none_enc=$(cut -d' ' -f2 "$work/e.none" | median)
    decode=$(col decode 1) decode_size=$(col decode_size 1) intra=$(col intra 1) intra_size=$(col intra_size 1)
    decode_cpu=$(col decode 2) decode_size_cpu=$(col decode_size 2) intra_cpu=$(col intra 2)
    intra_size_cpu=$(col intra_size 2)
    frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ff.avi")
    keys_plain=$(key_frames "$work/plain.avi")
    # The same job once more, counting its encoder calls; its summary says
    # which key frames the check or the scene test forced (the engine-off job
    # has key frames of its own at cuts, so the difference of the two counts
    # is not the forced count).
    LD_PRELOAD=$counter "$host" "$y4m" --codec MP42 --bitrate 3000 --engine plain -y -o "$work/count.avi" \
      >"$work/count.txt" 2>&1
    sends=$(awk '$2 == "avcodec_send_frame" { print $3 }' "$work/count.txt")
    forced=$(forced_key_frames "$work/count.txt")
    floor=$(calc "$ff + $decode + $forced * $intra / $frames")
    floor_cpu=$(calc "$ff_cpu + $decode_cpu + $forced * $intra_cpu / $frames")
    floor_size=$(calc "$ffsize + $decode_size + $forced * $intra_size / $frames")
    floor_size_cpu=$(calc "$ffsize_cpu + $decode_size_cpu + $forced * $intra_size_cpu / $frames")
    size_pct=$(calc "100 * $(stat -c %s "$work/ffsize.avi") / $(stat -c %s "$work/plain.avi")")
    # Encoder calls of the engine-on job: each kept delta is one, each forced
    # key frame also cost the delta it replaced; the rest went to key frames
    # (the count includes the one call that drains the encoder at the end).
    per_key=$(calc "($sends - ($frames - $keys_plain) - $forced) / $keys_plain")
    printf '%-10s %-9s %6.3f %6.3f %5.2f %6.3f %6.3f %5.2f %6.3f %5.2f %5.0f %6d %4d %7.2f %5.2f %5.2f %5.2f %5.2f %11s\n' \
      "$clip" "$size" "$ff" "$none" "$(calc "$none / $ff")" "$plain" "$floor" "$(calc "$plain / $floor")" \
      "$floor_size" "$(calc "$plain / $floor_size")" "$size_pct" "$forced" "$keys_plain" "$per_key" \
      "$(calc "$none_cpu / $ff_cpu")" "$(calc "$plain_cpu / $floor_cpu")" "$(calc "$plain_cpu / $floor_size_cpu")" \
      "$(calc "$none_enc / $ff_enc")" "$(mean_delta_qp "$work/none.avi")/$(mean_delta_qp "$work/ff.avi")"
  done
done
echo "   load after: $(uptime | sed 's/.*load average: //')"
echo
fi

if [[ $parts == *" handover "* ]]; then
echo "== time on the same 24-bit pictures (raw bgr24 input on both sides; median of $runs alternating runs, seconds)"
echo "   floor: ffmpeg at the engine-on file's size, its decode to bgr24, and its intra frames, all from bgr24"
echo "   load: $(uptime | sed 's/.*load average: //')"
printf '%-10s %-9s %6s %6s %5s %6s %6s %5s %6s\n' clip size ffmpeg none ratio plain floor ratio forced
for size in "${sizes[@]}"; do
  raw_in=(-f rawvideo -pix_fmt bgr24 -s "$size" -r 30)
  for clip in $clips; do
    bgr=$work/$clip-$size.bgr
    ffmpeg -v error -nostdin -y -i "$clip_dir/$clip-$size.y4m" -pix_fmt bgr24 -f rawvideo "$bgr"
    ours() { tr8k_encode "$bgr" "$1" "$2" --size "$size" --rate 30; }
    ours plain "$work/plain.avi" >"$work/plain.txt" 2>&1
    rate=$(matched_rate "$bgr" "$work/plain.avi" "$work/ffsize.avi" "${raw_in[@]}")
    forced=$(forced_key_frames "$work/plain.txt")
    for t in ff none plain ffsize decode intra; do : >"$work/h.$t"; done
    for _ in $(seq "$runs"); do
      timed ffmpeg_at 3072k "$bgr" "$work/ff.avi" "${raw_in[@]}" >>"$work/h.ff"
      timed ours none "$work/none.avi" >>"$work/h.none"
      timed ours plain "$work/plain.avi" >>"$work/h.plain"
      timed ffmpeg_at "$rate" "$bgr" "$work/ffsize.avi" "${raw_in[@]}" >>"$work/h.ffsize"
      timed ffmpeg -v error -nostdin -threads 1 -filter_threads 1 -i "$work/ffsize.avi" -pix_fmt bgr24 -f null - \
        >>"$work/h.decode"
      timed ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 "${raw_in[@]}" -i "$bgr" -c:v msmpeg4v2 \
        -b:v "$rate" -g 1 "$work/intra.avi" >>"$work/h.intra"
    done
    rm -f "$bgr"
    hcol() { cut -d' ' -f1 "$work/h.$1" | median; }
    ff=$(hcol ff) none=$(hcol none) plain=$(hcol plain)
    frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$work/ff.avi")
    floor=$(calc "$(hcol ffsize) + $(hcol decode) + $forced * $(hcol intra) / $frames")
    printf '%-10s %-9s %6.3f %6.3f %5.2f %6.3f %6.3f %5.2f %6d\n' "$clip" "$size" "$ff" "$none" "$(calc "$none / $ff")" \
      "$plain" "$floor" "$(calc "$plain / $floor")" "$forced"
  done
done
echo "   load after: $(uptime | sed 's/.*load average: //')"
echo
fi

if [[ $parts == *" colour "* ]]; then
echo "== colour: luma of the pictures the encoder is handed against the source's own (dB; worst sample in levels)"
printf '%-30s %-26s %8s %8s %9s\n' clip source psnr_y worst rgb_psnr_y
colour_row() {  # name file [options]
  local line name=$1 file=$2
  shift 2
  line=$("$roundtrip" "$file" --frames 60 "$@")
  awk -v name="$name" '{ printf "%-30s %-26s %8s %8s %9s\n", name, $4 " " $5 " " $6, $8, $10, $12 }' <<<"$line"
}
size=${sizes[0]}
FRAMES=300 CLIPS="bars gradients" "$root/bench/clips/make-clips.sh" "$clip_dir" "$size" >/dev/null
for clip in $clips; do colour_row "$clip y4m" "$clip_dir/$clip-$size.y4m"; done
# The same bars as containers that say how their samples are meant.
bars=$clip_dir/bars-$size.y4m
ffmpeg -v error -nostdin -y -i "$bars" -frames:v 60 -vf scale=out_color_matrix=bt709:out_range=tv \
  -colorspace bt709 -color_range tv -c:v ffv1 "$work/bars709.mkv"
ffmpeg -v error -nostdin -y -i "$bars" -frames:v 60 -vf scale=out_color_matrix=bt709:out_range=pc \
  -colorspace bt709 -color_range pc -c:v ffv1 "$work/bars709full.mkv"
ffmpeg -v error -nostdin -y -i "$clip_dir/gradients-$size.y4m" -frames:v 60 -vf scale=out_range=pc \
  -colorspace bt470bg -color_range pc -c:v ffv1 "$work/gradientsfull.mkv"
colour_row "bars y4m --input-matrix bt709" "$bars" --input-matrix bt709
colour_row "bars BT.709 mkv" "$work/bars709.mkv"
colour_row "bars BT.709 full mkv" "$work/bars709full.mkv"
colour_row "gradients full mkv" "$work/gradientsfull.mkv"
echo
fi

[[ $parts == *" memory "* ]] || exit 0
echo "== peak RSS (MiB), 640x480 mandelbrot, ratio = tr8k / ffmpeg"
printf '%-6s %7s %8s %8s %8s %8s %8s\n' input frames ffmpeg tr8k ratio ff/300 tr8k/300
for frames in 300 "$long"; do
  FRAMES=$frames CLIPS=mandelbrot "$root/bench/clips/make-clips.sh" "$work/long$frames" 640x480 >/dev/null
  y4m=$work/long$frames/mandelbrot-640x480.y4m
  ffmpeg -v error -nostdin -y -i "$y4m" -pix_fmt bgr24 -f rawvideo "$work/long$frames.bgr"
  ffmpeg -v error -nostdin -y -i "$y4m" -c:v libx264 -preset ultrafast -g 30 "$work/long$frames.mp4"
  ffcmd=(ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1)
  enc=(-c:v msmpeg4v2 -b:v 3072k -g 271 "$work/ff.avi")
  ours=("$host" --codec MP42 --bitrate 3000 --engine none -y -o "$work/none.avi")
  for input in y4m raw mp4; do
    case $input in
      y4m) ff=$(rss "${ffcmd[@]}" -i "$y4m" "${enc[@]}"); tr=$(rss "${ours[@]}" "$y4m") ;;
      raw) ff=$(rss "${ffcmd[@]}" -f rawvideo -pix_fmt bgr24 -s 640x480 -r 30 -i "$work/long$frames.bgr" "${enc[@]}")
           tr=$(rss "${ours[@]}" "$work/long$frames.bgr" --size 640x480 --rate 30) ;;
      mp4) ff=$(rss "${ffcmd[@]}" -i "$work/long$frames.mp4" "${enc[@]}"); tr=$(rss "${ours[@]}" "$work/long$frames.mp4") ;;
    esac
    echo "$input $frames $ff $tr" >>"$work/rss"
  done
  rm -f "$work/long$frames.bgr" "$y4m"
done
awk 'NR == FNR { if ($2 == 300) { ff[$1] = $3; ours[$1] = $4 } next }
     { printf "%-6s %7d %8.1f %8.1f %8.2f %8.3f %8.3f\n", $1, $2, $3 / 1024, $4 / 1024, $4 / $3, $3 / ff[$1], $4 / ours[$1] }' \
  "$work/rss" "$work/rss"

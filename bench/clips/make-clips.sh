#!/usr/bin/env bash
# Makes the benchmark clips as YUV4MPEG2 files from ffmpeg's lavfi sources, so
# that every benchmark measures the same pictures: fractal zoom, cellular
# automata, bars with a moving box, gradients, a noisy picture and hard cuts.
#
#   bench/clips/make-clips.sh OUT_DIR [SIZE ...]     (default sizes 640x480 1280x720)
# Environment: FRAMES (300), CLIPS (names to make, default all).
# Files are named NAME-WxH.y4m and are kept when they already exist.
set -euo pipefail
out=${1:?usage: make-clips.sh OUT_DIR [SIZE ...]}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(640x480 1280x720)
frames=${FRAMES:-300}
clips=(${CLIPS:-mandelbrot life cellauto bars gradients noise cuts})
mkdir -p "$out"

# The random sources are seeded, so that two runs (before and after a
# change) measure the same frames.
source_of() {  # clip size -> lavfi graph producing yuv420p at 30 fps
  local s=$2 w=${2%x*} h=${2#*x}
  case $1 in
    mandelbrot) echo "mandelbrot=size=$s:rate=30" ;;
    life) echo "life=size=$s:rate=30:mold=10:ratio=0.1:seed=1:death_color=#39393f:life_color=#c0a070" ;;
    # cellauto draws full-range luma; the clip keeps it so that range handling is exercised.
    cellauto) echo "cellauto=size=$s:rate=30:rule=110:random_fill_ratio=0.5:seed=1,format=yuvj420p" ;;
    bars) echo "smptehdbars=size=$s:rate=30,drawbox=x='mod(t*120,$w-64)':y='$h/3':w=64:h=64:color=white:t=fill" ;;
    gradients) echo "gradients=size=$s:rate=30:speed=0.02" ;;
    noise) echo "testsrc2=size=$s:rate=30,noise=alls=20:allf=t" ;;
    # a different source every 50 frames: each cut is a scene change
    cuts) echo "mandelbrot=size=$s:rate=30,trim=end_frame=50,setpts=PTS-STARTPTS[a];\
life=size=$s:rate=30:mold=10:seed=1,trim=end_frame=50,setpts=PTS-STARTPTS[b];\
smptehdbars=size=$s:rate=30,trim=end_frame=50,setpts=PTS-STARTPTS[c];\
gradients=size=$s:rate=30,trim=end_frame=50,setpts=PTS-STARTPTS[d];\
testsrc2=size=$s:rate=30,trim=end_frame=50,setpts=PTS-STARTPTS[e];\
cellauto=size=$s:rate=30:rule=30:seed=1,trim=end_frame=50,setpts=PTS-STARTPTS[f];\
[a][b][c][d][e][f]concat=n=6" ;;
    *) echo "unknown clip $1" >&2; return 1 ;;
  esac
}

for size in "${sizes[@]}"; do
  for clip in "${clips[@]}"; do
    file=$out/$clip-$size.y4m
    [ -s "$file" ] && continue
    graph=$(source_of "$clip" "$size")
    pix=yuv420p
    [ "$clip" = cellauto ] && pix=yuvj420p
    ffmpeg -v error -nostdin -y -f lavfi -i "$graph" -frames:v "$frames" -pix_fmt "$pix" -strict -1 \
      -f yuv4mpegpipe "$file.part"
    mv "$file.part" "$file"
    echo "$file"
  done
done

# Sourced by the speed benches: ffmpeg's own encoder at a given rate, the
# rate at which its file comes within 5 % of another file's size, and the key
# frames a tr8k job's check or scene test forced.

ffmpeg_at() {  # bits/s input output [ffmpeg input options...]
  local rate=$1 input=$2 output=$3
  shift 3
  ffmpeg -v error -nostdin -y -threads 1 -filter_threads 1 "$@" -i "$input" -c:v msmpeg4v2 -b:v "$rate" -g 271 "$output"
}
# The first guess spreads the target's bytes over FRAMES frames at 30 fps
# (300 unless the caller sets it).
matched_rate() {  # input target-avi output [ffmpeg input options...] -> bits/s
  local input=$1 target rate got output=$3
  target=$(stat -c %s "$2")
  shift 3
  rate=$(awk -v b="$target" -v f="${FRAMES_AT_30:-300}" 'BEGIN { printf "%d", b * 8 * 30 / f }')
  for _ in 1 2 3 4 5 6; do
    ffmpeg_at "$rate" "$input" "$output" "$@"
    got=$(stat -c %s "$output")
    awk -v g="$got" -v t="$target" 'BEGIN { exit !(g < t * 1.05 && g > t * 0.95) }' && break
    rate=$(awk -v r="$rate" -v t="$target" -v g="$got" 'BEGIN { printf "%d", r * t / g }')
  done
  echo "$rate"
}

# The forced key frames a tr8k job's summary (its standard output) counts.
forced_key_frames() {  # summary-file -> count
  sed -n 's/^tr8k: key frames: //p' "$1" | tr ',' '\n' | awk '$2 == "noise" || $2 == "scene" { n += $1 } END { print n + 0 }'
}

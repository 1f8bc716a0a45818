#!/usr/bin/env bash
# Does a higher request ever give a smaller file? Runs tr8k over a ladder of
# --bitrate settings per clip (block-noise engine on) and prints, per clip,
# the achieved rate, the key frames and the rate over the request for each
# setting; a '!' marks a file larger than the one at a higher setting.
# A request binds where some setting's file is within 1.5x of it (the
# smallest file of the clip is at most 1.5x the request): there the file at
# that request should be within 1.5x too, and no larger than any file at a
# higher setting. Requests far below what the clip needs bind nothing.
#
#   bench/quality/sweep-bitrate.sh [BUILD_DIR]     (default build/native)
# Environment: CLIP_DIR (/tmp/tr8k-clips), TMPDIR (scratch, /tmp), CLIPS, SIZE (640x480), FRAMES (300),
# RATES in kbit/s ("1500 2000 3000 4500 6000 9000"), ENGINE (plain), JOBS (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-${TR8K_NATIVE_BUILD:-$root/build/native}}
host=$build/host/tr8k
clip_dir=${CLIP_DIR:-/tmp/tr8k-clips}
size=${SIZE:-640x480}
frames=${FRAMES:-300}
engine=${ENGINE:-plain}
jobs=${JOBS:-4}
read -r -a rates <<<"${RATES:-1500 2000 3000 4500 6000 9000}"
read -r -a clips <<<"${CLIPS:-mandelbrot life cellauto bars gradients noise cuts}"
[ -x "$host" ] || { echo "missing $host: build the tree first" >&2; exit 2; }
FRAMES=$frames CLIPS="${clips[*]}" "$root/bench/clips/make-clips.sh" "$clip_dir" "$size" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/tr8k-sweep.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One job per clip and setting, several at once: each writes "kbit/s keys".
for clip in "${clips[@]}"; do
  for rate in "${rates[@]}"; do echo "$clip $rate"; done
done | xargs -P "$jobs" -n 2 sh -c '
  work=$1 host=$2 clips=$3 size=$4 engine=$5 frames=$6 clip=$7 rate=$8
  out="$work/$clip-$rate"
  "$host" "$clips/$clip-$size.y4m" --codec MP42 --bitrate "$rate" --engine "$engine" -y -o "$out.avi" >/dev/null 2>&1
  ffprobe -v error -select_streams v:0 -show_entries packet=size,flags -of csv=p=0 "$out.avi" |
    awk -F, -v n="$frames" "{ s += \$1; if (index(\$2, \"K\")) k++ } END { printf \"%.0f %d\n\", s * 8 / 1024 / (n / 30), k }" \
    >"$out.txt"
  rm -f "$out.avi"' sweep "$work" "$host" "$clip_dir" "$size" "$engine" "$frames"

printf '%-11s' "clip"
for rate in "${rates[@]}"; do printf ' %19s' "$rate"; done
printf ' %8s %9s %12s %7s\n' excess total_k bound_excess binds
for clip in "${clips[@]}"; do
  got=() keys=()
  for rate in "${rates[@]}"; do
    read -r k n <"$work/$clip-$rate.txt"
    got+=("$k") keys+=("$n")
  done
  printf '%-11s' "$clip"
  for i in "${!rates[@]}"; do
    mark=' '
    for ((j = i + 1; j < ${#rates[@]}; j++)); do
      [ "${got[i]}" -gt "${got[j]}" ] && mark='!'
    done
    printf ' %7sk %3sK %4sx%s' "${got[i]}" "${keys[i]}" \
      "$(awk -v g="${got[i]}" -v r="${rates[i]}" 'BEGIN { printf "%.2f", g / r }')" "$mark"
  done
  # The largest share by which a file exceeds one at a higher setting, and
  # the clip's sizes summed over the settings.
  echo "${got[*]}" | awk '{ worst = 0; total = 0
      for (i = 1; i <= NF; i++) { total += $i; for (j = i + 1; j <= NF; j++) if ($i / $j - 1 > worst) worst = $i / $j - 1 }
      printf " %7.1f%% %9d", worst * 100, total }'
  # Within the requests that bind: the most a file exceeds 1.5x its request
  # or a file at a higher setting; and the lowest request that binds.
  echo "${rates[*]}" "${got[*]}" | awk -v n="${#rates[@]}" '{
      least = $(n + 1); for (i = 2; i <= n; i++) if ($(n + i) < least) least = $(n + i)
      worst = 0; from = "-"
      for (i = 1; i <= n; i++) {
        r = $i; g = $(n + i)
        if (least > 1.5 * r) continue
        if (from == "-") from = r
        if (g / (1.5 * r) - 1 > worst) worst = g / (1.5 * r) - 1
        for (j = i + 1; j <= n; j++) if (g / $(n + j) - 1 > worst) worst = g / $(n + j) - 1
      }
      printf " %11.1f%% %7s\n", worst * 100, from }'
done
echo "per setting: achieved kbit/s, key frames, achieved over request; '!' larger than at a higher setting"
echo "excess: the most a file exceeds one at a higher setting; total_k: the achieved rates summed"
echo "bound_excess: over the requests from 'binds' up (those some file is within 1.5x of), the most a file"
echo "  exceeds 1.5x its request or a file at a higher setting; '-': no request binds"

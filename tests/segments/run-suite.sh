#!/usr/bin/env bash
# A job spread over processes the way a user spreads it over machines: the
# README's recipe with GNU parallel must give the same bytes as --jobs, every
# AVI must decode in ffmpeg without a message, and the Windows host refuses
# segments with a message instead of running a part.
#
# Uses TR8K_NATIVE_BUILD and TR8K_WIN32_BUILD (default build/native and
# build/win32). Prints "suite segments: N passed, M failed"; anything missing is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native="${TR8K_NATIVE_BUILD:-$root/build/native}"
win="${TR8K_WIN32_BUILD:-$root/build/win32}"

# shellcheck source=../support/tally.sh
source "$root/tests/support/tally.sh"
finish() {
  end_suite segments
}

tr8k="$native/host/tr8k"
[ -x "$tr8k" ] || { fail "missing: $tr8k"; finish; }
command -v parallel >/dev/null || { fail "GNU parallel is not installed"; finish; }
work=$(mktemp -d "${TMPDIR:-/tmp}/tr8k-segments.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Scenes with hard cuts, at 10 frames a second so that four segments of at
# least five seconds fit.
graph="mandelbrot=s=160x120,trim=end_frame=60,setpts=PTS-STARTPTS[a];\
life=s=160x120:mold=10,trim=end_frame=60,setpts=PTS-STARTPTS[b];\
smptehdbars=s=160x120,trim=end_frame=60,setpts=PTS-STARTPTS[c];\
testsrc2=s=160x120,trim=end_frame=60,setpts=PTS-STARTPTS[d];[a][b][c][d]concat=n=4"
ffmpeg -v error -y -f lavfi -i "$graph" -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m ||
  { fail "ffmpeg could not make the clip"; finish; }
job=(clip.y4m --rate 10 --engine mmx --bitrate 400)

# The stream's name is the output path, so both runs write out.avi, each in
# a folder of its own.
mkdir jobs recipe
(cd jobs && ln -s ../clip.y4m . && "$tr8k" "${job[@]}" --jobs 4 -o out.avi --log out.txt >jobs.out 2>&1)
check_equal "--jobs 4: exit code" "$?" 0
# The parent sees no codec traffic: its summary has the request and the
# causes from its children, each segment's first frame a split point.
said=$(cd jobs && "$tr8k" clip.y4m --rate 10 --engine mmx --jobs 2 -o default.avi 2>&1)
grep -q "for a request of 3000 " <<<"$said" && pass "--jobs 2: the summary gives the plug-in's own request" ||
  fail "--jobs 2: no request in the summary: $(grep 'kbit/s' <<<"$said")"
causes=$(grep 'key frames: ' jobs/jobs.out)
keys=$(sed -n 's/.*frames, \([0-9]*\) key frames,.*/\1/p' jobs/jobs.out)
points=$(sed -n 's/.*of the \([0-9]*\) split points.*/\1/p' jobs/jobs.out)
counted=$(grep -o '[0-9]* [a-z]*' <<<"${causes#*key frames: }" | awk '{ s += $1 } END { print s + 0 }')
if [[ $causes != *unknown* && $causes == *" $points split"* && $counted == "$keys" ]]; then
  pass "--jobs 4: every key frame has its cause ($causes)"
else
  fail "--jobs 4: causes '$causes' for $keys key frames and $points split points"
fi

# The recipe of the README, segment numbers zero-padded so that the shell
# lists the parts in order.
"$tr8k" segments "${job[@]}" -n 4 >segments.txt 2>/dev/null
check_equal "segments: four lines" "$(wc -l <segments.txt)" 4
# shellcheck disable=SC2016
parallel -j 4 "$tr8k" "${job[@]}" --segment {}/4 -o part-{}.avi --log part-{}.txt '>' part-{}.out '2>&1' \
  ::: $(seq -w 1 4)
check_equal "parallel: every segment done" "$?" 0
(cd recipe && "$tr8k" join ../part-*.avi -o out.avi --log out.txt >join.out 2>&1)
check_equal "join: exit code" "$?" 0
if cmp -s jobs/out.avi recipe/out.avi && cmp -s jobs/out.txt recipe/out.txt; then
  pass "the recipe and --jobs 4 give the same AVI and log, byte for byte"
else
  fail "the recipe and --jobs 4 differ"
fi

# Every AVI decodes without a word from ffmpeg; the joined one has every frame
# and key flags that agree with the joined log.
for avi in jobs/out.avi part-1.avi part-4.avi; do
  said=$(ffmpeg -v warning -nostdin -i "$avi" -f null - 2>&1)
  check_equal "ffmpeg decodes $avi without a message" "$said" ""
done
frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 jobs/out.avi)
check_equal "the joined AVI holds every frame" "$frames" 240
keys=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 jobs/out.avi | grep -n K | cut -d: -f1 |
  awk '{ print $1 - 1 }' | paste -sd' ')
logged=$(tr -d '\r' <jobs/out.txt | grep -E '^[0-9]+$' | paste -sd' ')
check_equal "the joined log lists the key-flagged frames" "$logged" "$keys"
first=$(cut -d' ' -f2 segments.txt | paste -sd' ')
for start in $first; do
  grep -qx "$start" < <(tr -d '\r' <jobs/out.txt) && pass "segment start $start is a key frame" ||
    fail "segment start $start is not a key frame"
done

# The Windows host says it does not run segments.
exe="$win/host/tr8k.exe" module="$win/plugin/tr8k_au.auo"
if [ -f "$exe" ] && [ -f "$module" ]; then
  # shellcheck source=../wine/make-prefix.sh
  if source "$root/tests/wine/make-prefix.sh" "$win" >/dev/null 2>&1; then
    mkdir -p bin && cp "$exe" "$module" bin/
    said=$(cd bin && timeout 120 wine tr8k.exe --sample --jobs 2 -o x.avi 2>&1 | tr -d '\r')
    status=$?
    grep -q "not available in the Windows host" <<<"$said" && pass "tr8k.exe refuses --jobs 2 with a message" ||
      fail "tr8k.exe --jobs 2 said '$said'"
    said=$(cd bin && timeout 120 wine tr8k.exe join a.avi b.avi -o x.avi 2>&1 | tr -d '\r')
    grep -q "not available in the Windows host" <<<"$said" && pass "tr8k.exe refuses join with a message" ||
      fail "tr8k.exe join said '$said'"
  else
    fail "no Wine prefix"
  fi
else
  fail "missing: $exe or $module"
fi
finish

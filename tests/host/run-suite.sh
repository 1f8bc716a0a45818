#!/usr/bin/env bash
# tr8k.exe under Wine against the native tr8k: exit codes, raw and sample
# inputs giving the same samples on both targets, and the report's figures.
#
# Uses TR8K_WIN32_BUILD and TR8K_NATIVE_BUILD (default build/win32 and
# build/native). Prints "suite host: N passed, M failed"; anything missing is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win="${TR8K_WIN32_BUILD:-$root/build/win32}"
native="${TR8K_NATIVE_BUILD:-$root/build/native}"

# shellcheck source=../support/tally.sh
source "$root/tests/support/tally.sh"
finish() {
  # The suites after this one start their own wineserver, some on a display.
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null
  end_suite host
}

exe="$win/host/tr8k.exe" module="$win/plugin/tr8k_au.auo" host="$native/host/tr8k"
for f in "$exe" "$module" "$host"; do
  [ -f "$f" ] || { fail "missing: $f"; finish; }
done
# shellcheck source=../wine/make-prefix.sh
source "$root/tests/wine/make-prefix.sh" "$win" || { fail "wine prefix"; finish; }

work="$win/host-run"
rm -rf "$work"
mkdir -p "$work/bin" "$work/data"
cp "$exe" "$module" "$work/bin/"
winpath() { printf 'Z:%s' "${1//\//\\}"; }
wine_host() { (cd "$work/bin" && timeout 300 wine tr8k.exe "$@" 2>&1 | tr -d '\r'); }
packets() { ffprobe -v error -select_streams v:0 -show_data_hash MD5 -show_entries packet=size,flags,data_hash -of csv=p=0 "$1"; }
d="$work/data"

ffmpeg -v error -y -f lavfi -i testsrc=s=35x19:r=25 -frames:v 10 -pix_fmt bgr24 -f rawvideo "$d/clip.bgr" &&
  ffmpeg -v error -y -f lavfi -i testsrc2=s=48x32:r=25 -frames:v 10 -pix_fmt yuv420p -f yuv4mpegpipe "$d/clip.y4m" ||
  { fail "ffmpeg could not make the clips"; finish; }
printf 'YUV4MPEG2 W16 H16 F25:1 C422\nFRAME\n' >"$d/bad.y4m"

# ---- exit codes -------------------------------------------------------------
# name expected-code arguments...
exit_rows=(
  "help 0 --help"
  "version 0 --version"
  "unknown-option 2 --frobnicate"
  "no-output 2 --sample"
  "missing-input 3 $(winpath "$d/none.y4m") -o $(winpath "$d/x.avi")"
  "bad-header 3 $(winpath "$d/bad.y4m") -o $(winpath "$d/x.avi")"
  "media-file 3 $(winpath "$d/clip.bgr") -o $(winpath "$d/x.avi")"
  "marks-source 3 $(winpath "$d/clip.y4m") --marks source -o $(winpath "$d/x.avi")"
)
for row in "${exit_rows[@]}"; do
  read -r name code args <<<"$row"
  # shellcheck disable=SC2086
  (cd "$work/bin" && timeout 120 wine tr8k.exe $args >/dev/null 2>&1)
  check_equal "tr8k.exe $name: exit code" "$?" "$code"
done

# ---- the same samples on both targets ---------------------------------------
# name frames native-input wine-input extra-options
job_rows=(
  "raw 10 $d/clip.bgr $(winpath "$d/clip.bgr") --size 35x19 --rate 25"
  "sample 24 sample: sample: --frames 24"
)
for row in "${job_rows[@]}"; do
  read -r name want input winput extra <<<"$row"
  # shellcheck disable=SC2086
  out=$(wine_host "$winput" $extra -o "$(winpath "$d/$name-wine.avi")")
  status=$?
  check_equal "$name: tr8k.exe exit code" "$status" 0
  frames=$(sed -n 's/^tr8k: wrote \([0-9]*\) of \([0-9]*\) frames.*/\1 \2/p' <<<"$out")
  check_equal "$name: tr8k.exe wrote every frame" "$frames" "$want $want"
  # shellcheck disable=SC2086
  "$host" "$input" $extra --driver ref -o "$d/$name-native.avi" >"$d/$name-native.txt" 2>&1
  check_equal "$name: native exit code" "$?" 0
  check_equal "$name: both summaries count the same frames" "$frames" \
    "$(sed -n 's/^tr8k: wrote \([0-9]*\) of \([0-9]*\) frames.*/\1 \2/p' "$d/$name-native.txt")"
  wine_packets=$(packets "$d/$name-wine.avi") native_packets=$(packets "$d/$name-native.avi")
  if [ -n "$wine_packets" ] && [ "$wine_packets" = "$native_packets" ]; then
    pass "$name: samples byte-identical with the same key flags"
  else
    fail "$name: samples differ"
  fi
done

# ---- --stats under Wine: the file's figures; causes the host cannot see --------
stats_out=$(wine_host "$(winpath "$d/clip.bgr")" --size 35x19 --rate 25 -y --stats "$(winpath "$d/stats-wine.json")" \
  -o "$(winpath "$d/stats-wine.avi")")
check_equal "stats: tr8k.exe exit code" "$?" 0
stats_check=$(packets "$d/stats-wine.avi" | python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
packets = [line.split(",")[:2] for line in sys.stdin.read().split()]
frames = d["frame_list"]
ok = len(frames) == len(packets) and not d["causes_seen"]
for i, (f, (size, flags)) in enumerate(zip(frames, packets)):
    ok = ok and f["bytes"] == int(size) and (f["type"] == "key") == flags.startswith("K")
    ok = ok and f["cause"] == (None if f["type"] == "delta" else "first" if i == 0 else "unknown")
    ok = ok and f["worst_block"] is not None
print("same" if ok else "differ: %s" % d)' "$d/stats-wine.json" 2>&1)
check_equal "stats: tr8k.exe's JSON matches its AVI, causes unknown past the first" "$stats_check" same
grep -q "for a request of" <<<"$stats_out" && fail "stats: tr8k.exe names a request it was not told" ||
  pass "stats: tr8k.exe names no request it was not told"

# ---- the report reads Wine's AVI as the native one reads it -----------------
figures() { grep -Ev "^(file|picture|tr8k: warning)"; }
wine_report=$(wine_host report "$(winpath "$d/raw-wine.avi")" --source "$(winpath "$d/clip.bgr")" --size 35x19 \
  --rate 25 --svg "$(winpath "$d/raw-wine.svg")" | figures)
native_report=$("$host" report "$d/raw-wine.avi" --source "$d/clip.bgr" --size 35x19 --rate 25 --driver ref \
  --svg "$d/raw-native.svg" | figures)
check_equal "report: figures under Wine and native agree" "$wine_report" "$native_report"
grep -q '^PSNR (luma)' <<<"$native_report" && pass "report: PSNR shown" || fail "report: no PSNR in '$native_report'"
[ -s "$d/raw-wine.svg" ] && pass "report: tr8k.exe wrote the picture" || fail "report: no picture from tr8k.exe"

# ---- what each command leaves of every file it names -----------------------
# Each row runs in a folder of its own holding in.y4m (the clip) and the files
# of its third field: NAME=CONTENT, NAME=>TARGET (hard link), NAME->TARGET
# (symbolic link), NAME=@fifo, NAME=@folder, NAME=@FIXTURE (a copy of a list
# below), or NAME alone (not there). After
# the run each file is checked: same bytes (and in.y4m always), absent, or an
# AVI of the clip's frames. {d} stands for the folder, as Windows names it.
# Settings reach the plug-in through its dialog, which needs a display: rows
# that name them run under xvfb-run.
# name | exit code | words in the message | files:state ... | arguments
safety_rows=(
  "onto-input|2|same file||{d}\\in.y4m -o {d}\\in.y4m -y"
  "onto-hard-link|2|same file|hard.avi=>in.y4m:same|{d}\\in.y4m -o {d}\\hard.avi -y"
  "onto-symlink|2|same file|soft.avi->in.y4m:same|{d}\\in.y4m -o {d}\\soft.avi -y"
  "log-onto-input|2|--log|out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --log {d}\\in.y4m -y"
  "onto-list|2|--list|keys.txt=list:same|{d}\\in.y4m -o {d}\\keys.txt --list {d}\\keys.txt -y"
  "log-onto-output|2|--log|out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --log {d}\\out.avi"
  "output-dash|2|standard output||{d}\\in.y4m -o -"
  "exists|2|already exists|out.txt=notes:same|{d}\\in.y4m -o {d}\\out.txt"
  "never|2|already exists. Exiting.|out.txt=notes:same|{d}\\in.y4m -o {d}\\out.txt -n"
  "overwrite|0|wrote 10 of 10|out.avi=notes:avi|{d}\\in.y4m -o {d}\\out.avi -y"
  "marks-device|3|not a regular file|out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --marks Z:\\dev\\zero"
  "marks-fifo|3|not a regular file|fifo=@fifo out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --marks {d}\\fifo"
  "list-folder|3|folder|sub=@folder out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --key-info file --list {d}\\sub"
  "output-full|1|Disk full||{d}\\in.y4m -o Z:\\dev\\full -y"
  "marks-order|3|line 3: 1 is not greater than 2|keys.txt=@order2.txt:same out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --marks {d}\\keys.txt"
  "key-info-file|2|--key-info file needs --list|out.avi:absent|{d}\\in.y4m -o {d}\\out.avi --key-info file"
  "list-order|1|line 5: 7 is not greater than 10|keys.txt=@order.txt:same|{d}\\in.y4m -o {d}\\out.avi --list {d}\\keys.txt"
  "list-no-end|1|no end line|keys.txt=@noend.txt:same|{d}\\in.y4m -o {d}\\out.avi --list {d}\\keys.txt"
  "plan-empty|1|the plan is empty|keys.txt=@beyond.txt:same|{d}\\in.y4m -o {d}\\out.avi --list {d}\\keys.txt"
  "log-no-folder|1|warning|out.avi:avi|{d}\\in.y4m -o {d}\\out.avi --log {d}\\none\\log.txt"
)
printf '<Key-frame List>\n2\n1\n<End of Key-frame List>\n' >"$d/order2.txt"
printf 'notes\n<Key-frame List>\n1\n10\n7\n<End of Key-frame List>\n' >"$d/order.txt"
printf '<Key-frame List>\n1\n' >"$d/noend.txt"
printf '<Key-frame List>\n100\n<End of Key-frame List>\n' >"$d/beyond.txt"
for row in "${safety_rows[@]}"; do
  IFS='|' read -r name code words files args <<<"$row"
  f="$d/safe-$name"
  rm -rf "$f" && mkdir -p "$f" && cp "$d/clip.y4m" "$f/in.y4m"
  before=$(md5sum <"$f/in.y4m")
  for entry in $files; do
    file=${entry%%:*}
    case $file in
      *=\>*) ln "$f/${file#*=>}" "$f/${file%%=>*}" ;;
      *-\>*) ln -s "${file#*->}" "$f/${file%%->*}" ;;
      *=@fifo) mkfifo "$f/${file%%=*}" ;;
      *=@folder) mkdir "$f/${file%%=*}" ;;
      *=@*) cp "$d/${file#*=@}" "$f/${file%%=*}" ;;
      *=*) printf '%s' "${file#*=}" >"$f/${file%%=*}" ;;
    esac
  done
  declare -A kept=()
  for entry in $files; do
    file=${entry%%:*} file=${file%%=*} file=${file%%->*}
    [ -f "$f/$file" ] && kept[$file]=$(md5sum <"$f/$file")
  done
  fwin=$(winpath "$f")
  # shellcheck disable=SC2086
  display=()
  # A wineserver started without the display would keep the dialog off it.
  case $args in *--list*|*--log*) display=(xvfb-run -a) && wineserver -w ;; esac
  # shellcheck disable=SC2086
  said=$(cd "$work/bin" && timeout 120 "${display[@]}" wine tr8k.exe ${args//\{d\}/$fwin} </dev/null 2>&1 | tr -d '\r'
    exit "${PIPESTATUS[0]}")
  status=$?
  # Nor may one that saw the display outlive it into the rows and suites after.
  [ ${#display[@]} -eq 0 ] || wineserver -w
  check_equal "$name: tr8k.exe exit code" "$status" "$code"
  grep -qF -- "$words" <<<"$said" && pass "$name: says '$words'" || fail "$name: no '$words' in '$said'"
  check_equal "$name: the input is unchanged" "$(md5sum <"$f/in.y4m")" "$before"
  for entry in $files; do
    file=${entry%%:*} file=${file%%=*} file=${file%%->*} state=${entry##*:}
    case $state in
      same) check_equal "$name: $file unchanged" "$(md5sum <"$f/$file" 2>/dev/null)" "${kept[$file]:-}" ;;
      absent) [ ! -e "$f/$file" ] && pass "$name: no $file" || fail "$name: $file was created" ;;
      avi) check_equal "$name: $file holds the frames" \
        "$(ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$f/$file")" 10 ;;
    esac
  done
  unset kept
done

# ---- Ctrl-C under Wine: the job stops, the AVI is whole ---------------------
# Progress for frame 0 is shown after the job asked whether to stop before it,
# so from that line on frame 0 is written whatever comes next. A second Ctrl-C
# while the job finishes its file is taken and ignored.
for presses in 1 2; do
  stopped="$d/stopped$presses.avi"
  rm -f "$stopped" "$d/stopped.txt"
  (cd "$work/bin" && exec timeout 300 wine tr8k.exe --sample -o "$(winpath "$stopped")" >"$d/stopped.txt" 2>&1) &
  runner=$!
  for _ in $(seq 1 600); do
    grep -q 'frame 0/150' "$d/stopped.txt" 2>/dev/null && break
    sleep 0.05
  done
  # Our own run only: its output path names this build's folder.
  stopped_arg="tr8k.exe --sample -o $(winpath "$stopped")"
  windows_pid=$(ps -eo pid,args | grep -F -- "$stopped_arg" | grep -v -e timeout -e grep | awk '{ print $1 }' | tail -n 1)
  if [ -n "$windows_pid" ]; then
    for _ in $(seq "$presses"); do kill -INT "$windows_pid" 2>/dev/null; sleep 0.01; done
    wait "$runner"
    check_equal "Ctrl-C x$presses: tr8k.exe exit code" "$?" 130
    count=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 "$stopped")
    if [ -n "$count" ] && [ "$count" -ge 1 ] && [ "$count" -lt 150 ]; then
      pass "Ctrl-C x$presses: ffprobe reads the $count frames written before it"
    else
      fail "Ctrl-C x$presses: the stopped AVI holds '$count' frames"
    fi
  else
    wait "$runner"
    fail "Ctrl-C x$presses: tr8k.exe was not found running"
  fi
done

finish

#!/usr/bin/env bash
# The MS-MPEG4 codec DLL as a Windows user gets it: the release zip; its .inf
# installing the codec into a fresh 32-bit Wine prefix; tr8k.exe with the
# plug-in encoding through that codec, settings entered in the dialog, for
# every FourCC the codec compresses and both check engines, checked with
# ffmpeg and against the Linux build on the same clips; the codec decoding
# through ICDecompress what the Linux build wrote; the .inf's uninstall.
#
# Uses TR8K_WIN32_BUILD and TR8K_NATIVE_BUILD (default build/win32 and
# build/native). Prints "suite wine_codec: N passed, M failed" and exits
# nonzero on a failure; anything missing from the builds counts as a failure,
# not a skip.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win=$(cd "${TR8K_WIN32_BUILD:-$root/build/win32}" 2>/dev/null && pwd) || win="${TR8K_WIN32_BUILD:-$root/build/win32}"
native="${TR8K_NATIVE_BUILD:-$root/build/native}"
work="$win/wine-codec-run"

# shellcheck source=../support/tally.sh
source "$root/tests/support/tally.sh"
xvfb_pid=
finish() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  end_suite wine_codec
}
# shellcheck source=../support/count-line.sh
source "$root/tests/support/count-line.sh"
# Adds the count line of a Windows test program, and its failures, to the tally.
tally_program() {
  local name=$1 output=${2//$'\r'/} status=$3
  grep '^FAIL' <<<"$output" | sed "s/^FAIL: /FAIL $name: /"
  read_count_line "$output" "$status" "$name"
  passed=$((passed + count_passed)) failed=$((failed + count_failed))
  echo "---- $name: $count_passed passed, $count_failed failed"
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }

native_host="$native/host/tr8k"
codec_test="$win/tests/wine_codec/installed_codec_test.exe"
decoder="$win/tests/wine_codec/vfw_decode.exe"
to_dibs="$native/tests/lavc/tr8k_yuv_frames_to_dibs"
echo "== wine codec suite: $(wine --version 2>/dev/null || echo 'wine missing'), build $win"
for f in "$win/codecs/lavc/tr8kmp4.dll" "$codec_test" "$decoder" "$native_host" "$to_dibs"; do
  [ -f "$f" ] || { fail "missing: $f"; finish; }
done
rm -rf "$work"
mkdir -p "$work/clips" "$work/out"

# ---- the package -------------------------------------------------------------
zip=$(TR8K_WIN32_BUILD="$win" "$root/tools/make-package.sh" -o "$work/package" 2>"$work/package.log") ||
  { fail "make-package.sh: $(tail -n 3 "$work/package.log")"; finish; }
unzip -q "$zip" -d "$work/unzipped" || { fail "the zip does not unpack"; finish; }
app=$(echo "$work"/unzipped/*)
check_equal "package: the files a user gets" "$(cd "$app" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" \
  "./LICENSE.txt ./licenses/FFmpeg-COPYING.LGPLv2.1.txt ./licenses/FFmpeg-LICENSE.md.txt ./licenses/tr8kmp4-FFmpeg.txt ./readme.txt ./tr8k.exe ./tr8k_au.auo ./tr8kmp4.dll ./tr8kmp4.inf "
check "package: the FFmpeg note names the source version and configure line" \
  grep -q "version $(dpkg-query -W -f='${source:Version}' libavcodec-dev).*" "$app/licenses/tr8kmp4-FFmpeg.txt"
check "package: the FFmpeg source files lie beside the zip" test -s "$(echo "$work"/package/ffmpeg-source/*.dsc)"
objdump=i686-w64-mingw32-objdump
for f in tr8kmp4.dll tr8k_au.auo tr8k.exe; do
  check "package: $f is stripped" test -z "$($objdump -h "$app/$f" | grep -E '\.debug_|\.stab')"
done
# The DLL the codec manager loads: one export, and imports the user's
# Windows has (bcrypt.dll since Vista, for libavutil's random seed).
headers=$($objdump -p "$app/tr8kmp4.dll")
check "tr8kmp4.dll: a PE32 i386 DLL" grep -Eq '^Magic[[:space:]]+010b' <<<"$headers"
check_equal "tr8kmp4.dll: exports DriverProc alone" \
  "$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" | sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+//p' | tr '\n' ' ')" \
  "DriverProc "
imports=$(sed -nE 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '\n' ' ')
echo "     tr8kmp4.dll imports: $imports"
check_equal "tr8kmp4.dll: imports only system DLLs" \
  "$(tr ' ' '\n' <<<"$imports" | grep -Eiv '^(KERNEL32|USER32|ADVAPI32|msvcrt|ole32|bcrypt)\.dll$' | grep . | tr '\n' ' ')" ""

# ---- a fresh prefix, the codec installed by its .inf ----------------------------
export WINEPREFIX="$work/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wineboot -i >/dev/null 2>&1 && wineserver -w
check "prefix: a fresh 32-bit prefix" test -d "$WINEPREFIX/drive_c/windows/system32"
system32="$WINEPREFIX/drive_c/windows/system32"
drivers_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'
codec_values() {
  local fcc
  for fcc in MP42 MP43 DIV3 DIV4 MPG4; do
    wine reg query "$drivers_key" /v "vidc.$fcc" 2>/dev/null | tr -d '\r' | awk -v v="vidc.$fcc" '$1 == v { printf "%s=%s ", $1, $3 }'
  done
}
check_equal "prefix: no codec values before the install" "$(codec_values)" ""
check "install: rundll32 setupapi,InstallHinfSection DefaultInstall 132" \
  wine rundll32 setupapi,InstallHinfSection DefaultInstall 132 "$(winpath "$app/tr8kmp4.inf")"
wineserver -w
check "install: the DLL in the 32-bit system folder" cmp -s "$app/tr8kmp4.dll" "$system32/tr8kmp4.dll"
check_equal "install: Drivers32 names the DLL for every FourCC" "$(codec_values)" \
  "vidc.MP42=tr8kmp4.dll vidc.MP43=tr8kmp4.dll vidc.DIV3=tr8kmp4.dll vidc.DIV4=tr8kmp4.dll vidc.MPG4=tr8kmp4.dll "
out=$(cd "$work" && wine "$codec_test" 2>&1)
tally_program installed_codec_test "$out" $?

# ---- jobs through the installed codec, and the same jobs on Linux ------------
# A Wine server started without a display would keep serving a desktop that
# cannot show the dialog: let it end before the jobs start one with a display.
wineserver -w
# One virtual display for every dialog of the suite.
display_file="$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
[ -s "$display_file" ] || { fail "Xvfb did not start"; finish; }
display=:$(head -n 1 "$display_file")

# name size frames settings graph: lavfi clips with detail, motion, noise and
# a cut; settings are the options both hosts get (the Windows host enters them
# in the dialog), to which each job adds its FourCC, engine and log file. The
# first clip's bitrate is low enough for the check engines to force key
# frames; the second is not a whole number of macroblocks wide or high.
clips=(
  "mandelcut 320x240 40 --bitrate=600,--key-interval=1,--scene-level=6 mandelbrot=s=320x240:r=25[a];smptehdbars=s=320x240:r=25,noise=alls=6:allf=t,scroll=h=0.01[b];[a]trim=end_frame=20[c];[b]trim=end_frame=20,setpts=PTS-STARTPTS[d];[c][d]concat=n=2"
  "cellauto 180x136 30 --bitrate=1500,--key-interval=1 cellauto=s=180x136:r=25:rule=110:full=0"
)
codecs=(MP42 MP43 DIV3 DIV4)
engines=(plain mmx)
packets() { ffprobe -v error -select_streams v:0 -show_data_hash MD5 -show_entries packet=size,flags,data_hash -of csv=p=0 "$1"; }
key_frames_of() { packets "$1" | awk -F, '$2 ~ /^K/ { printf "%d ", NR - 1 }'; }
logged_keys() { tr -d '\r' <"$1" 2>/dev/null | grep -E '^[0-9]+$' | tr '\n' ' '; }
y_psnr() {
  ffmpeg -nostdin -v info -i "$1" -i "$2" -lavfi "[0:v][1:v]psnr" -f null - 2>&1 |
    sed -nE 's/.*PSNR y:([0-9.]+|inf) .*/\1/p' | tail -n 1
}
# wine_job JOB CLIP OPTION...: tr8k.exe from the unpacked package; its
# messages and exit status go to files beside the AVI.
wine_job() {
  local job=$1 clip=$2 status
  shift 2
  (cd "$app" && DISPLAY=$display wine tr8k.exe "$(winpath "$clip")" -o "$(winpath "$work/out/$job-wine.avi")" "$@" \
    --log="$(winpath "$work/out/$job-wine.txt")" >"$work/out/$job-wine.messages" 2>&1)
  status=$?
  echo "$status" >"$work/out/$job-wine.status"
}

# The Wine jobs run a few at a time; each has its own dialog on its own thread.
jobs_started=()
for row in "${clips[@]}"; do
  read -r name size frames settings graph <<<"$row"
  clip="$work/clips/$name.y4m"
  ffmpeg -nostdin -v error -y -f lavfi -i "$graph" -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe "$clip" ||
    { fail "clip $name: ffmpeg could not make it"; continue; }
  IFS=, read -r -a options <<<"$settings"
  for codec in "${codecs[@]}"; do
    for engine in "${engines[@]}"; do
      # The codec converts pictures this small on the caller's thread; the
      # mmx jobs have it use three threads, so that the DLL's threads are
      # held to the same packets as the Linux build.
      bands=1
      [ "$engine" = mmx ] && bands=3
      TR8K_DIB_BANDS=$bands wine_job "$name-$codec-$engine" "$clip" "${options[@]}" --codec="$codec" --engine="$engine" &
      jobs_started+=($!)
      [ ${#jobs_started[@]} -lt 4 ] || { wait "${jobs_started[0]}"; jobs_started=("${jobs_started[@]:1}"); }
    done
  done
done
[ ${#jobs_started[@]} -eq 0 ] || wait "${jobs_started[@]}"

summary=()
for row in "${clips[@]}"; do
  read -r name size frames settings graph <<<"$row"
  clip="$work/clips/$name.y4m"
  [ -f "$clip" ] || continue
  IFS=, read -r -a options <<<"$settings"
  for codec in "${codecs[@]}"; do
    for engine in "${engines[@]}"; do
      job="$name-$codec-$engine"
      wine_avi="$work/out/$job-wine.avi" native_avi="$work/out/$job-native.avi"
      status=$(cat "$work/out/$job-wine.status" 2>/dev/null) messages=$(tr -d '\r' <"$work/out/$job-wine.messages" 2>/dev/null)
      if [ "$status" != 0 ]; then
        fail "$job: tr8k.exe exit status $status"
        tail -n 5 <<<"$messages" | sed 's/^/     /'
        continue
      fi
      # The host's last line: "wrote N of N frames, K key frames, FOURCC ...".
      wrote=$(sed -nE 's/.*wrote ([0-9]+) of [0-9]+ frames, ([0-9]+) key frames, ([A-Z0-9]{4}) .*/\1 \2 \3/p' <<<"$messages" | tail -n 1)
      keys=$(key_frames_of "$wine_avi")
      check_equal "$job: the job wrote every frame with the codec it was set to" "$wrote" "$frames $(wc -w <<<"$keys") $codec"
      check_equal "$job: ffmpeg decodes it without a message" \
        "$(ffmpeg -nostdin -v warning -i "$wine_avi" -f null - 2>&1)" ""
      check_equal "$job: ffprobe's FourCC" \
        "$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string -of csv=p=0 "$wine_avi")" "$codec"
      check_equal "$job: ffprobe's frame count" "$(packets "$wine_avi" | grep -c .)" "$frames"
      check_equal "$job: ffprobe's key frames are the log's" "$keys" "$(logged_keys "$work/out/$job-wine.txt")"
      if ! "$native_host" "$clip" -o "$native_avi" "${options[@]}" --codec="$codec" --engine="$engine" \
        --log="$work/out/$job-native.txt" >/dev/null 2>&1; then
        fail "$job: the Linux host failed"
        continue
      fi
      wine_psnr=$(y_psnr "$wine_avi" "$clip") native_psnr=$(y_psnr "$native_avi" "$clip")
      check "$job: Y PSNR $wine_psnr dB within 0.3 dB of Linux's $native_psnr dB" \
        awk -v a="$wine_psnr" -v b="$native_psnr" 'BEGIN { d = a - b; exit !(a != "" && b != "" && d <= 0.3 && d >= -0.3) }'
      # Not a check: the two libavcodec builds may round differently; the
      # table says whether they did.
      wine_packets=$(packets "$wine_avi") native_packets=$(packets "$native_avi")
      if [ "$wine_packets" = "$native_packets" ]; then
        same=identical
      else
        same="differ from frame $(cmp <(echo "$wine_packets") <(echo "$native_packets") | sed -nE 's/.* line ([0-9]+)$/\1/p' | awk '{ print $1 - 1 }')"
      fi
      summary+=("$(printf '%-22s %6.2f %6.2f  keys %2s  samples %s' "$job" "$wine_psnr" "$native_psnr" "$(wc -w <<<"$keys")" "$same")")
    done
  done
done
echo "     job                     Y PSNR Wine, Linux (dB); Wine's and Linux's samples"
printf '     %s\n' "${summary[@]}"

# ---- decoding what Linux wrote, through ICDecompress --------------------------
# The DLL's pictures against ffmpeg's decode of the same file turned into the
# same bottom-up 24-bit rows by the driver's own conversion (ffmpeg's own
# conversion is up to 3 levels off the exact one): the bitstreams decode
# alike, and only the two builds' decoders may round differently.
for codec in MP42 MP43 DIV3 DIV4; do
  avi="$work/out/mandelcut-$codec-plain-native.avi"
  [ -f "$avi" ] || { fail "decode $codec: no Linux AVI"; continue; }
  ours="$work/out/decode-$codec.bgr" theirs="$work/out/decode-$codec-ffmpeg.bgr"
  said=$(cd "$work" && wine "$decoder" "$(winpath "$avi")" "$(winpath "$ours")" 2>&1)
  status=$?
  said=${said//$'\r'/}
  check_equal "decode $codec: vfw_decode.exe decodes every frame" "$status $said" "0 frames 40 320x240 $codec"
  ffmpeg -nostdin -v error -y -i "$avi" -pix_fmt yuv420p -f rawvideo "$theirs.yuv" &&
    "$to_dibs" 320 240 "$theirs.yuv" "$theirs" >/dev/null
  worst=$(ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgr24 -s 320x240 -i "$ours" -f rawvideo -pix_fmt bgr24 -s 320x240 -i "$theirs" \
    -lavfi "[0:v][1:v]psnr=stats_file=-" -f null - 2>/dev/null |
    sed -nE 's/.*psnr_avg:([0-9.]+|inf).*/\1/p' | sort -g | head -n 1)
  check_equal "decode $codec: as many pictures as ffmpeg's" "$(stat -c %s "$ours" 2>/dev/null)" "$(stat -c %s "$theirs")"
  check "decode $codec: every picture matches ffmpeg's (worst frame $worst dB)" \
    awk -v w="$worst" 'BEGIN { exit !(w == "inf" || (w != "" && w + 0 >= 50)) }'
done

# ---- uninstall -------------------------------------------------------------
wineserver -w
check "uninstall: rundll32 setupapi,InstallHinfSection DefaultUninstall 132" \
  wine rundll32 setupapi,InstallHinfSection DefaultUninstall 132 "$(winpath "$app/tr8kmp4.inf")"
wineserver -w
check "uninstall: the DLL is gone from the system folder" test ! -e "$system32/tr8kmp4.dll"
check_equal "uninstall: no codec values left" "$(codec_values)" ""
out=$(cd "$work" && wine "$codec_test" absent 2>&1)
tally_program "installed_codec_test absent" "$out" $?

finish

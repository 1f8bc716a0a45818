#!/usr/bin/env bash
# The Windows build in a private Wine prefix: the module's own make-up, the
# plug-in table, jobs through Wine's AVIFile and codec manager with the
# reference codec DLL installed as the MPEG-4 codecs, and the same clips
# through the native build, whose AVI samples must match byte for byte.
#
# Uses TR8K_WIN32_BUILD and TR8K_NATIVE_BUILD (default build/win32 and
# build/native). Prints "suite wine: N passed, M failed" and exits nonzero on a failure;
# anything missing from the builds counts as a failure, not a skip.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win=$(cd "${TR8K_WIN32_BUILD:-$root/build/win32}" 2>/dev/null && pwd) || win="${TR8K_WIN32_BUILD:-$root/build/win32}"
native="${TR8K_NATIVE_BUILD:-$root/build/native}"
work="$win/wine-run"
objdump=i686-w64-mingw32-objdump

# shellcheck source=../support/tally.sh
source "$root/tests/support/tally.sh"
finish() {
  # Leave no Wine process behind for the suites that follow.
  [ -n "${WINEPREFIX:-}" ] && wineserver -w 2>/dev/null
  end_suite wine
}
# Adds the "N passed, M failed" line of a Windows test program to the tally.
tally_program() {
  local name=$1 output=$2 status=$3 line
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$output" | tail -n 1)
  grep '^FAIL' <<<"$output" | sed "s/^FAIL: /FAIL $name: /"
  if [ -z "$line" ]; then
    fail "$name: no summary line (exit status $status)"
    return
  fi
  local p=${line%% passed*} f=${line#*, }
  f=${f%% failed*}
  passed=$((passed + p))
  failed=$((failed + f))
  echo "---- $name: $line"
  [ "$status" -eq 0 ] || [ "$f" -gt 0 ] || fail "$name: exit status $status with no failed check"
}
winpath() { printf 'Z:%s' "${1//\//\\}"; }
unixpath() { local p=${1#Z:}; printf '%s' "${p//\\//}"; }

module="$win/plugin/tr8k_au.auo"
codec_dll="$win/codecs/refcodec/tr8kref.dll"
host_exe="$win/host/tr8k.exe"
native_host="$native/host/tr8k"
table_test="$win/tests/wine/plugin_table_test.exe"
job_test="$win/tests/wine/job_calls_test.exe"
registry_test="$win/tests/wine/codec_registry_test.exe"

echo "== wine suite: $(wine --version 2>/dev/null || echo 'wine missing'), build $win"
for f in "$module" "$codec_dll" "$host_exe" "$table_test" "$job_test" "$registry_test" "$native_host"; do
  if [ -f "$f" ]; then pass "present: ${f#"$root"/}"; else fail "missing: $f"; fi
done
[ -f "$module" ] || finish

# ---- the module's make-up --------------------------------------------------
# Windows system DLLs the files may import; anything else (the compiler's
# runtime DLLs above all) would not be on the user's machine.
system_dlls='^(KERNEL32|USER32|GDI32|msvcrt|MSVFW32|AVIFIL32|COMCTL32|COMDLG32|ADVAPI32|WINMM)\.dll$'
pe_checks() {
  local file=$1 label=$2 export_names=$3 kind=$4 headers imports exports
  headers=$($objdump -p "$file" 2>/dev/null) || { fail "$label: objdump cannot read it"; return; }
  check "$label: file format pei-i386" grep -q 'file format pei-i386' <<<"$headers"
  check "$label: PE32 (magic 010b)" grep -Eq '^Magic[[:space:]]+010b' <<<"$headers"
  if [ "$kind" = dll ]; then
    check "$label: characteristics say DLL" grep -Eq '^[[:space:]]+DLL$' <<<"$headers"
    exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
      sed -nE 's/^[[:space:]]*\[[[:space:]]*[0-9]+\][[:space:]]+//p' | tr '\n' ' ')
    check_equal "$label: named exports" "${exports% }" "$export_names"
    local addresses
    addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" | grep -c 'Export RVA')
    check_equal "$label: export address entries" "$addresses" "$(wc -w <<<"$export_names")"
  fi
  imports=$(sed -nE 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  echo "     $label imports: $(tr '\n' ' ' <<<"$imports")"
  local foreign
  foreign=$(grep -Eiv "$system_dlls" <<<"$imports" | tr '\n' ' ')
  check_equal "$label: imports only system DLLs" "$foreign" ""
}
pe_checks "$module" "tr8k_au.auo" "GetOutputPluginTable" dll
check "tr8k_au.auo: architecture i386" grep -q 'architecture: i386,' <<<"$($objdump -f "$module")"
[ -f "$codec_dll" ] && pe_checks "$codec_dll" "tr8kref.dll" "DriverProc" dll
[ -f "$host_exe" ] && pe_checks "$host_exe" "tr8k.exe" "" exe

# ---- the prefix ------------------------------------------------------------
# shellcheck source=make-prefix.sh
if source "$here/make-prefix.sh" "$win"; then
  pass "prefix ready with the reference codec registered"
else
  fail "prefix with the reference codec"
fi
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX/drive_c" ]; then finish; fi

rm -rf "$work"
mkdir -p "$work/bin" "$work/jobs" "$work/clips" "$work/out"
# The host loads the module from its own folder, as a host application does.
cp "$module" "$work/bin/"
[ -f "$host_exe" ] && cp "$host_exe" "$work/bin/"

# ---- the plug-in table -----------------------------------------------------
if [ -f "$table_test" ]; then
  out=$(cd "$work/bin" && wine "$table_test" "$(winpath "$work/bin/tr8k_au.auo")" 2>&1)
  status=$?
  tally_program plugin_table_test "${out//$'\r'/}" $status
fi

# ---- the codecs the prefix serves ----------------------------------------
if [ -f "$registry_test" ]; then
  out=$(cd "$work/bin" && wine "$registry_test" 2>&1)
  status=$?
  tally_program codec_registry_test "${out//$'\r'/}" $status
fi

# ---- jobs played by a test host ---------------------------------------------
# The native build's dump of what the host's AVI reader sees in a file.
avi_dump="$native/tests/support/avi_dump"
# read_header FILE FIELD: one field of avi_dump's header lines.
read_header() { "$avi_dump" "$1" 2>/dev/null | sed -n "s/^$2 //p"; }
packet_count() { ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" | grep -c .; }
streams_seen() { ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" | tr '\n' ' '; }
first_key() { ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | head -n 1 | cut -c1; }

if [ -f "$job_test" ]; then
  out=$(cd "$work/bin" && wine "$job_test" "$(winpath "$work/bin/tr8k_au.auo")" "$(winpath "$work/jobs")" 2>&1)
  status=$?
  out=${out//$'\r'/}
  tally_program job_calls_test "$out" $status
  while read -r _ name frames path; do
    file=$(unixpath "$path")
    check_equal "job $name: ffprobe sees one video stream" "$(streams_seen "$file")" "video "
    check_equal "job $name: ffprobe reads the frames" "$(packet_count "$file")" "$frames"
    # AVIFile counts the samples it was given, whatever length the stream was created with.
    check_equal "job $name: stream length" "$(read_header "$file" dwLength)" "$frames"
    check_equal "job $name: stream handler" "$(read_header "$file" fccHandler)" "MP42"
    check_equal "job $name: format compression" "$(read_header "$file" biCompression)" "MP42"
    check_equal "job $name: index entries" "$(read_header "$file" indexEntries)" "$frames"
    [ "$frames" -gt 0 ] && check_equal "job $name: frame 0 is a key frame" "$(first_key "$file")" "K"
    case $name in
      odd_width)
        # 33 pixels of 3 bytes make a row of 99, padded to 100 as every DIB row is.
        check_equal "job odd_width: rate and scale" "$(read_header "$file" dwRate)/$(read_header "$file" dwScale)" "30000/1001"
        check_equal "job odd_width: frame rectangle" "$(read_header "$file" rcFrame)" "0 0 33 17"
        check_equal "job odd_width: image size of padded rows" "$(read_header "$file" biSizeImage)" "1700"
        check_equal "job odd_width: bit count" "$(read_header "$file" biBitCount)" "24"
        ;;
      hundred_byte_path)
        check_equal "job hundred_byte_path: path is 100 bytes" "${#path}" "100"
        check_equal "job hundred_byte_path: stream name is its first 63 bytes" \
          "$(read_header "$file" strn)" "${path:0:63}"
        ;;
    esac
  done < <(grep '^avi ' <<<"$out")
fi

# ---- clips through tr8k.exe under Wine and through the native host ---------
# make_clip NAME SIZE RATE FRAMES PIXFMT [SOURCE]: a YUV4MPEG2 clip from ffmpeg's
# test sources; "cut" joins two different pictures for a hard scene change.
make_clip() {
  local name=$1 size=$2 rate=$3 frames=$4 pixfmt=$5 source=${6:-testsrc} graph
  if [ "$source" = cut ]; then
    graph="testsrc=s=$size:r=${rate}[a];smptebars=s=$size:r=${rate}[b];[a]trim=end_frame=$((frames / 2))[c];[b]trim=end_frame=$((frames - frames / 2)),setpts=PTS-STARTPTS[d];[c][d]concat=n=2[out0]"
  else
    graph="$source=s=$size:r=$rate"
  fi
  ffmpeg -v error -y -f lavfi -i "$graph" -frames:v "$frames" -pix_fmt "$pixfmt" -strict -1 \
    -f yuv4mpegpipe "$work/clips/$name.y4m"
}
# packet_list FILE: size, key flag and MD5 of every sample, as ffprobe reads them.
packet_list() {
  ffprobe -v error -select_streams v:0 -show_data_hash MD5 -show_entries packet=size,flags,data_hash \
    -of csv=p=0 "$1"
}
stream_field() { ffprobe -v error -select_streams v:0 -show_entries "stream=$2" -of csv=p=0 "$1"; }
dib_image_bytes() { local w=$1 h=$2; echo $((((w * 3 + 3) / 4) * 4 * h)); }

# name size rate frames pixfmt source settings: settings are host options
# joined by commas, "-" for the module's defaults (codec MP42); @LIST@ is a
# key-frame list file naming frames 3, 7 and 11, @LOG@ the job's log file, each
# given to a host in its own target's path form. The Windows host sets options
# through the plug-in's dialog, so those rows need a display.
clips=(
  "pan420 64x48 25 12 yuv420p testsrc -"
  "odd444 33x17 30000/1001 8 yuv444p testsrc -"
  "cut420 96x64 24 16 yuv420p cut -"
  "wide420 176x144 25 30 yuv420p testsrc2 -"
  "slow1fps 64x48 1 20 yuv420p testsrc2 -"
  "starved 176x144 25 40 yuv420p testsrc2 --codec=DIV3,--bitrate=500,--key-interval=1"
  "starvedoff 176x144 25 40 yuv420p testsrc2 --codec=DIV3,--bitrate=500,--key-interval=1,--engine=none"
  "scene 96x64 24 16 yuv444p cut --codec=MPG4,--scene-level=2,--engine=mmx"
  "hostmarks 64x48 25 14 yuv420p testsrc2 --key-info=host,--marks=@LIST@,--log=@LOG@"
  "listfile 64x48 25 14 yuv420p testsrc2 --codec=MP43,--key-info=file,--list=@LIST@,--engine=none,--log=@LOG@"
)
list_file="$work/clips/key-frames.txt"
printf '<Key-frame List>\n3\n7\n11\n<End of Key-frame List>\n' >"$list_file"
# target_options PATHFORM LOGFILE OPTION...: the options with the placeholders filled.
target_options() {
  local form=$1 logfile=$2 o list=$list_file
  shift 2
  target_args=()
  [ "$form" = windows ] && { list=$(winpath "$list"); logfile=$(winpath "$logfile"); }
  for o in "$@"; do
    o=${o//@LIST@/$list}
    target_args+=("${o//@LOG@/$logfile}")
  done
}
# key_frames_of FILE: the indices of the frames ffprobe reads as key frames.
key_frames_of() { packet_list "$1" | awk -F, '$2 ~ /^K/ { printf "%d ", NR - 1 }'; }
if [ -f "$host_exe" ]; then
  for row in "${clips[@]}"; do
    read -r name size rate frames pixfmt source settings <<<"$row"
    width=${size%x*} height=${size#*x}
    clip="$work/clips/$name.y4m" wine_avi="$work/out/$name-wine.avi" native_avi="$work/out/$name-native.avi"
    options=()
    codec=MP42
    display=()
    if [ "$settings" != - ]; then
      IFS=, read -r -a options <<<"$settings"
      for o in "${options[@]}"; do case $o in --codec=*) codec=${o#--codec=} ;; esac; done
      display=(xvfb-run -a)
    fi
    if ! make_clip "$name" "$size" "$rate" "$frames" "$pixfmt" "$source"; then
      fail "clip $name: ffmpeg could not make it"
      continue
    fi
    wine_log="$work/out/$name-wine.log" native_log="$work/out/$name-native.log"
    target_options windows "$wine_log" "${options[@]}"
    log=$(cd "$work/bin" && "${display[@]}" wine tr8k.exe -y "$(winpath "$clip")" -o "$(winpath "$wine_avi")" "${target_args[@]}" 2>&1)
    status=$?
    if [ $status -ne 0 ]; then
      fail "clip $name: tr8k.exe exit status $status"
      echo "${log//$'\r'/}" | tail -n 5 | sed 's/^/     /'
      continue
    fi
    pass "clip $name: tr8k.exe under Wine ran the job"
    check_equal "clip $name: ffprobe reads every frame" "$(packet_count "$wine_avi")" "$frames"
    check_equal "clip $name: codec tag" "$(stream_field "$wine_avi" codec_tag_string)" "$codec"
    check_equal "clip $name: size" "$(stream_field "$wine_avi" width),$(stream_field "$wine_avi" height)" "$width,$height"
    case $rate in */*) want_rate=$rate ;; *) want_rate=$rate/1 ;; esac
    check_equal "clip $name: frame rate" "$(stream_field "$wine_avi" r_frame_rate)" "$want_rate"
    check_equal "clip $name: frame 0 is a key frame" "$(first_key "$wine_avi")" "K"
    check_equal "clip $name: stream handler" "$(read_header "$wine_avi" fccHandler)" "$codec"
    check_equal "clip $name: rate and scale" \
      "$(read_header "$wine_avi" dwRate)/$(read_header "$wine_avi" dwScale)" "${want_rate}"
    check_equal "clip $name: frame rectangle" "$(read_header "$wine_avi" rcFrame)" "0 0 $width $height"
    check_equal "clip $name: 40-byte format" "$(read_header "$wine_avi" strfSize)" "40"
    check_equal "clip $name: bit count" "$(read_header "$wine_avi" biBitCount)" "24"
    check_equal "clip $name: image size" "$(read_header "$wine_avi" biSizeImage)" "$(dib_image_bytes "$width" "$height")"
    # ffprobe's key flags against the index as read here: two readers agree.
    check_equal "clip $name: index key flags match ffprobe" \
      "$("$avi_dump" "$wine_avi" | awk '$1 == "sample" { printf "%s", $4 }')" \
      "$(packet_list "$wine_avi" | cut -d, -f2 | cut -c1 | tr -d '\n' | tr 'K_' '10')"

    if [ ! -x "$native_host" ]; then
      fail "clip $name: no native host to compare with"
      continue
    fi
    target_options linux "$native_log" "${options[@]}"
    if ! "$native_host" -y --driver ref "$clip" -o "$native_avi" "${target_args[@]}" >/dev/null 2>&1; then
      fail "clip $name: native host failed"
      continue
    fi
    wine_packets=$(packet_list "$wine_avi")
    native_packets=$(packet_list "$native_avi")
    if [ -n "$wine_packets" ] && [ "$wine_packets" = "$native_packets" ]; then
      pass "clip $name: native and Wine samples byte-identical with the same key flags"
    else
      fail "clip $name: native and Wine samples differ"
      diff <(echo "$native_packets") <(echo "$wine_packets") | head -n 6 | sed 's/^/     /'
    fi
    # The stream header and format as both AVIFiles wrote them; the stream
    # name is the save path, which differs by design.
    wine_header=$("$avi_dump" "$wine_avi" | grep -Ev '^(sample|strn) ')
    native_header=$("$avi_dump" "$native_avi" | grep -Ev '^(sample|strn) ')
    if [ -n "$wine_header" ] && [ "$wine_header" = "$native_header" ]; then
      pass "clip $name: native and Wine stream headers and formats agree"
    else
      fail "clip $name: native and Wine stream headers or formats differ"
      diff <(echo "$native_header") <(echo "$wine_header") | head -n 6 | sed 's/^/     /'
    fi
    if [[ $settings == *@LOG@* ]]; then
      # The log lists the frames written as key frames, in the same bytes on
      # both targets (lines end in CR LF on each).
      logged=$(tr -d '\r' <"$wine_log" 2>/dev/null | grep -E '^[0-9]+$' | tr '\n' ' ')
      check_equal "clip $name: log lists the key frames" "$logged" "$(key_frames_of "$wine_avi")"
      check "clip $name: native and Wine logs byte-identical" cmp -s "$wine_log" "$native_log"
    fi
    if [[ $settings == *@LIST@* ]]; then
      for planned in 3 7 11; do
        check "clip $name: planned frame $planned is a key frame" grep -qw "$planned" <<<"$(key_frames_of "$wine_avi")"
      done
    fi
    echo "     $name key frames: $(key_frames_of "$wine_avi")"
  done
  # The same starved clip with and without the check: only the engine adds key frames.
  on=$(key_frames_of "$work/out/starved-wine.avi" | wc -w)
  off=$(key_frames_of "$work/out/starvedoff-wine.avi" | wc -w)
  check "clip starved: the check engine forces key frames the unchecked job lacks ($on against $off)" \
    test "$on" -gt "$off"
fi

# ---- no codec for the FourCC ---------------------------------------------
# A copy of the prefix in which the module's default FourCC has no driver.
bare="$win/wineprefix-no-mp42"
rm -rf "$bare"
if cp -a "$WINEPREFIX" "$bare" && rm -f "$bare/.tr8k-booted" &&
  WINEPREFIX="$bare" wine reg delete "$tr8k_drivers_key" /v vidc.MP42 /f >/dev/null 2>&1 &&
  WINEPREFIX="$bare" wineserver -w && ! grep -qi '^"vidc\.MP42"' "$bare/system.reg"; then
  pass "prefix copy without vidc.MP42"
  if [ -f "$registry_test" ]; then
    out=$(cd "$work/bin" && WINEPREFIX="$bare" wine "$registry_test" absent MP42 2>&1)
    status=$?
    tally_program "codec_registry_test absent MP42" "${out//$'\r'/}" $status
  fi
  if [ -f "$job_test" ]; then
    out=$(cd "$work/bin" && WINEPREFIX="$bare" wine "$job_test" "$(winpath "$work/bin/tr8k_au.auo")" "$(winpath "$work/jobs")" missing 2>&1)
    status=$?
    tally_program "job_calls_test missing" "${out//$'\r'/}" $status
  fi
  if [ -f "$host_exe" ] && [ -f "$work/clips/pan420.y4m" ]; then
    missing_avi="$work/out/missing-codec.avi"
    echo "old content" >"$missing_avi"
    (cd "$work/bin" && WINEPREFIX="$bare" wine tr8k.exe -y "$(winpath "$work/clips/pan420.y4m")" \
      -o "$(winpath "$missing_avi")" >/dev/null 2>&1)
    status=$?
    check "missing codec: tr8k.exe exits nonzero" [ "$status" -ne 0 ]
    check_equal "missing codec: save path holds an empty file" "$(stat -c %s "$missing_avi" 2>/dev/null)" "0"
  fi
  WINEPREFIX="$bare" wineserver -k 2>/dev/null
  rm -rf "$bare"
else
  fail "prefix copy without vidc.MP42"
fi

finish

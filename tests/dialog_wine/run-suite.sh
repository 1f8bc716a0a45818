#!/usr/bin/env bash
# The configuration dialog of the Windows build on Wine's dialog manager,
# common controls and file dialogs, on a virtual X display; then jobs of the
# Windows host with settings put in through that dialog.
#
# Uses TR8K_WIN32_BUILD (default build/win32). Prints "suite dialog_wine: N passed, M failed" and
# exits nonzero on a failure; a missing program or module is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win="${TR8K_WIN32_BUILD:-$root/build/win32}"
win=$(cd "$win" 2>/dev/null && pwd) || { echo "dialog wine suite: no Windows build at $win"; echo "suite dialog_wine: 0 passed, 1 failed"; exit 1; }
program="$win/tests/dialog_wine/config_dialog_wine_test.exe"
module="$win/plugin/tr8k_au.auo"
host="$win/host/tr8k.exe"
work="$win/dialog-wine-run"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

for file in "$program" "$module" "$host"; do
  if [ ! -f "$file" ]; then
    echo "FAIL $file is missing"
    echo "suite dialog_wine: 0 passed, 1 failed"
    exit 1
  fi
done

# The shared prefix when it can be made; a plain one of our own otherwise
# (the dialog needs no codec).
# shellcheck source=tests/wine/make-prefix.sh
if ! source "$root/tests/wine/make-prefix.sh" "$win" >/dev/null 2>&1; then
  export WINEPREFIX="$win/dialog-wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/.tr8k-booted" ]; then
    rm -rf "$WINEPREFIX"
    DISPLAY= wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.tr8k-booted"
  fi
fi

rm -rf "$work" && mkdir -p "$work/bin"
cp "$host" "$module" "$work/bin/"

# Inside the display: the dialog program, then jobs of the Windows host whose
# settings go in through the dialog.
inside='
  wine "$1" "$2" "$3"; status=$?
  cd "$4" || exit 1
  for rate in 100 20000; do wine tr8k.exe -y --sample --frames 8 --bitrate $rate -o "$3\\rate$rate.avi" >/dev/null 2>&1; done
  wine tr8k.exe -y --sample --frames 8 --codec MPG4 --log "$3\\job-log.txt" -o "$3\\log.avi" >/dev/null 2>&1
  wineserver -w
  exit $status'
output=$(timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" bash -c "$inside" _ \
  "$program" "$(winpath "$module")" "$(winpath "$work")" "$work/bin" 2>&1)
status=$?
grep -E '^FAIL' <<<"$output"
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' <<<"$output" | tail -n 1 | tr -d '\r')
if [ -z "$line" ]; then
  echo "$output" | tail -n 20
  echo "suite dialog_wine: 0 passed, 1 failed (no summary, exit status $status)"
  exit 1
fi
passed=${line%% passed*}
failed=${line#*, }
failed=${failed%% failed*}
[ "$status" -eq 0 ] || [ "$failed" -gt 0 ] || failed=$((failed + 1))
check() {
  if eval "$2"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL job: $1"; fi
}
size() { stat -c %s "$1" 2>/dev/null || echo 0; }
check "bitrate set through the dialog reaches the job" \
  '[ "$(size "$work/rate100.avi")" -gt 0 ] && [ $(( $(size "$work/rate100.avi") * 4 )) -lt "$(size "$work/rate20000.avi")" ]'
check "codec set through the dialog names the stream" 'grep -q "vidsMPG4" "$work/log.avi"'
check "log path chosen in the save chooser gets the job's key frames" \
  '[ "$(head -n 1 "$work/job-log.txt" 2>/dev/null | tr -d "\r")" = "<Key-frame List>" ]'
echo "suite dialog_wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

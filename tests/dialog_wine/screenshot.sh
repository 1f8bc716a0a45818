#!/usr/bin/env bash
# Takes a picture of the configuration dialog with the default settings on a
# virtual X display and crops it to the dialog.
#
#   tests/dialog_wine/screenshot.sh OUT.png      (uses TR8K_WIN32_BUILD, default build/win32)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:?usage: screenshot.sh OUT.png}")
win=$(cd "${TR8K_WIN32_BUILD:-$root/build/win32}" && pwd)
program="$win/tests/dialog_wine/config_dialog_wine_test.exe"
module="$win/plugin/tr8k_au.auo"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

prepare_prefix() {
  # shellcheck source=tests/wine/make-prefix.sh
  if ! source "$root/tests/wine/make-prefix.sh" "$win" >/dev/null 2>&1; then
    export WINEPREFIX="$win/dialog-wineprefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    [ -f "$WINEPREFIX/.tr8k-booted" ] || { DISPLAY= wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.tr8k-booted"; }
  fi
}

shoot() {
  local program=$1 module=$2 out=$3 fifo line
  fifo=$(mktemp -u) && mkfifo "$fifo"
  # A Wine desktop of its own draws the caption bar, as no window manager runs.
  wine explorer /desktop=tr8k,800x600 "$program" "$module" --show 6000 >"$fifo" 2>/dev/null &
  local pid=$!
  while read -r line; do
    line=${line%$'\r'}
    if [[ "$line" == "dialog at "* ]]; then
      read -r left top right bottom <<<"${line#dialog at }"
      sleep 2  # let it finish painting
      import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage "$out"
      break
    fi
  done <"$fifo"
  cat "$fifo" >/dev/null
  wait "$pid"
  rm -f "$fifo"
  wineserver -w
}
if [ "${TR8K_SHOOT_INSIDE:-}" = 1 ]; then
  shoot "$program" "$(winpath "$module")" "$out"
else
  prepare_prefix
  TR8K_SHOOT_INSIDE=1 timeout 120 xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$out"
  echo "wrote $out"
fi

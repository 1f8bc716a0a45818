#!/usr/bin/env bash
# The configuration dialog of the Windows build on Wine's dialog manager,
# common controls and file dialogs, on a virtual X display.
#
# Uses TR8K_WIN32_BUILD (default build/win32). Prints "N passed, M failed" and
# exits nonzero on a failure; a missing program or module is a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win="${TR8K_WIN32_BUILD:-$root/build/win32}"
win=$(cd "$win" 2>/dev/null && pwd) || { echo "dialog wine suite: no Windows build at $win"; echo "0 passed, 1 failed"; exit 1; }
program="$win/tests/dialog_wine/config_dialog_wine_test.exe"
module="$win/plugin/tr8k_au.auo"
work="$win/dialog-wine-run"
winpath() { printf 'Z:%s' "${1//\//\\}"; }

for file in "$program" "$module"; do
  if [ ! -f "$file" ]; then
    echo "FAIL $file is missing"
    echo "dialog wine suite: 0 passed, 1 failed"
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

rm -rf "$work" && mkdir -p "$work"
output=$(timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" \
  bash -c 'wine "$1" "$2" "$3"; status=$?; wineserver -w; exit $status' _ \
  "$program" "$(winpath "$module")" "$(winpath "$work")" 2>&1)
status=$?
grep -E '^FAIL' <<<"$output"
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' <<<"$output" | tail -n 1 | tr -d '\r')
if [ -z "$line" ]; then
  echo "$output" | tail -n 20
  echo "dialog wine suite: 0 passed, 1 failed (no summary, exit status $status)"
  exit 1
fi
echo "dialog wine suite: $line"
[ "$status" -eq 0 ] && [[ "$line" == *", 0 failed" ]]

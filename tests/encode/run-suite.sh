#!/usr/bin/env bash
# The compressor as the 32-bit Windows build compiles it, run under Wine
# against a function driver: the 64-byte frames-information record, the x87
# reset after each compression, no end message without a begin, codec errors.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out="${ENCODE_WINE_OUT:-$root/build/encode-wine}"
mkdir -p "$out"

i686-w64-mingw32-g++ -std=c++17 -O1 -Wall -Wextra -static -I"$root" \
  "$here/wine/compressor_check.cpp" "$root/encode/compressor.cpp" "$root/encode/frame_copy.cpp" "$root/tests/support/scripted_driver.cpp" -lvfw32 -o "$out/compressor_check.exe"
status=0
result=$(WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine "$out/compressor_check.exe" 2>/dev/null | tr -d '\r') || status=$?
echo "$result"
WINEPREFIX="$out/wine-prefix" wineserver -w 2>/dev/null || true
# shellcheck source=../support/count-line.sh
source "$root/tests/support/count-line.sh"
read_count_line "$result" "$status" "compressor under Wine"
echo "suite encode: $count_passed passed, $count_failed failed"
[ "$count_failed" -eq 0 ]

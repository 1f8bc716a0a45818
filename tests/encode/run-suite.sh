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
  "$here/wine/compressor_check.cpp" "$root/encode/compressor.cpp" "$root/tests/support/scripted_driver.cpp" -lvfw32 -o "$out/compressor_check.exe"
status=0
result=$(WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  wine "$out/compressor_check.exe" 2>/dev/null | tr -d '\r') || status=$?
echo "$result"
WINEPREFIX="$out/wine-prefix" wineserver -w 2>/dev/null || true
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed$' <<<"$result" | tail -n 1)
passed=${line%% passed*} failed=${line#*, }
failed=${failed%% failed*}
if [ -z "$line" ]; then
  passed=0 failed=1
  echo "FAIL compressor under Wine: no count line (exit status $status)"
elif [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  failed=1
  echo "FAIL compressor under Wine: exit status $status with no failed check"
fi
echo "suite encode: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/usr/bin/env bash
# The reference codec's arithmetic on both targets: the Windows build's
# digest tool, run under Wine, must print the same digest of a fixed run of
# frames as the native build's. Missing builds count as a failure.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
win="${TR8K_WIN32_BUILD:-$root/build/win32}"
native="${TR8K_NATIVE_BUILD:-$root/build/native}"

native_tool="$native/tests/refcodec/refcodec_digest"
win_tool="$win/codecs/refcodec/refcodec_digest.exe"
for tool in "$native_tool" "$win_tool"; do
  if [ ! -f "$tool" ]; then
    echo "FAIL refcodec digest: $tool was not built"
    echo "suite refcodec: 0 passed, 1 failed"
    exit 1
  fi
done

# shellcheck source=../wine/make-prefix.sh
source "$root/tests/wine/make-prefix.sh" "$win" >/dev/null || {
  echo "FAIL refcodec digest: no Wine prefix"
  echo "suite refcodec: 0 passed, 1 failed"
  exit 1
}
native_digest=$("$native_tool")
win_digest=$(wine "$win_tool" 2>/dev/null | tr -d '\r')
if [ -n "$native_digest" ] && [ "$native_digest" = "$win_digest" ]; then
  echo "ok   refcodec digest $native_digest on both targets"
  echo "suite refcodec: 1 passed, 0 failed"
  exit 0
fi
echo "FAIL refcodec digest: native '$native_digest', Windows '$win_digest'"
echo "suite refcodec: 0 passed, 1 failed"
exit 1

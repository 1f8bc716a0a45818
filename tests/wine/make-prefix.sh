#!/usr/bin/env bash
# Makes a private 32-bit Wine prefix under a Windows build folder, with the
# reference codec installed as the MPEG-4 video codecs the plug-in asks for.
#
#   tests/wine/make-prefix.sh BUILD_DIR            make it (quick when present)
#   source tests/wine/make-prefix.sh BUILD_DIR     same, and keep WINEPREFIX etc.
#
# Works without a display: console programs under Wine need no X server.

tr8k_wine_env() {
  export WINEPREFIX="$1/wineprefix"
  export WINEARCH=win32
  export WINEDEBUG=-all
  # No Mono or Gecko: the prefix would otherwise ask to download them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
}

tr8k_codec_fourccs="MPG4 MP42 MP43 DIV3 DIV4"
tr8k_drivers_key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\Drivers32'

# True when every codec value is in the Drivers32 key of the prefix's
# registry file already (wineserver writes it when it exits).
tr8k_codecs_registered() {
  local reg="$WINEPREFIX/system.reg" values fcc
  [ -f "$reg" ] || return 1
  values=$(awk '/^\[/ { inside = (tolower($0) ~ /^\[software\\\\microsoft\\\\windows nt\\\\currentversion\\\\drivers32\]/) }
    inside' "$reg")
  for fcc in $tr8k_codec_fourccs; do
    grep -qi "^\"vidc\.$fcc\"=\"tr8kref\.dll\"" <<<"$values" || return 1
  done
}

# One maker at a time: suites and helpers may start on the same build at once.
tr8k_make_prefix() {
  local build="$1" fd rc
  [ -n "$build" ] || { echo "make-prefix: usage: make-prefix.sh BUILD_DIR" >&2; return 2; }
  mkdir -p "$build" || return 1
  exec {fd}>"$build/.wineprefix.lock" || return 1
  flock "$fd"
  tr8k_make_prefix_locked "$build"
  rc=$?
  exec {fd}>&-
  return $rc
}

tr8k_make_prefix_locked() {
  local build="$1" dll
  build=$(cd "$build" && pwd) || return 1
  tr8k_wine_env "$build"
  dll="$build/codecs/refcodec/tr8kref.dll"

  if [ ! -f "$WINEPREFIX/.tr8k-booted" ]; then
    echo "make-prefix: creating $WINEPREFIX" >&2
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || { echo "make-prefix: wineboot failed" >&2; return 1; }
    wineserver -w
    [ -d "$WINEPREFIX/drive_c/windows/system32" ] ||
      { echo "make-prefix: prefix has no system32" >&2; return 1; }
    touch "$WINEPREFIX/.tr8k-booted"
  fi

  if [ ! -f "$dll" ]; then
    echo "make-prefix: $dll is missing (build the Windows target first)" >&2
    return 1
  fi
  # In a 32-bit prefix system32 is the 32-bit system folder.
  cmp -s "$dll" "$WINEPREFIX/drive_c/windows/system32/tr8kref.dll" ||
    cp "$dll" "$WINEPREFIX/drive_c/windows/system32/tr8kref.dll" || return 1

  if ! tr8k_codecs_registered; then
    local fcc
    for fcc in $tr8k_codec_fourccs; do
      wine reg add "$tr8k_drivers_key" /v "vidc.$fcc" /t REG_SZ /d tr8kref.dll /f >/dev/null 2>&1 ||
        { echo "make-prefix: registering vidc.$fcc failed" >&2; return 1; }
    done
    wineserver -w
    tr8k_codecs_registered || { echo "make-prefix: codec values not in the registry" >&2; return 1; }
  fi
  return 0
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  tr8k_make_prefix "${1:-}"
  exit $?
else
  tr8k_make_prefix "${1:-}"
fi

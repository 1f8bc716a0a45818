#!/usr/bin/env bash
# Installs what building and testing need on Debian 12. Quick when all is there.
set -euo pipefail

need_i386=0
packages=(cmake g++ make pkg-config git python3 libgtest-dev libgmock-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  clang libclang-rt-14-dev
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine xvfb xauth imagemagick x11-apps xdotool chromium parallel
  nasm dpkg-dev zip unzip)
if [ "${1:-}" = "--native-only" ]; then
  packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev
    libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg)
else
  need_i386=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "$need_i386" = 1 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || { dpkg --add-architecture i386; missing+=(wine32:i386); }
  dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed" || missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

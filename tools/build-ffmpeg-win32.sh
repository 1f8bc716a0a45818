#!/usr/bin/env bash
# Builds the parts of FFmpeg the Windows codec driver links (libavcodec with
# the MS-MPEG4 encoders and decoders, libswscale, libavutil) for mingw-w64
# i686, static, from Debian's own source package of the FFmpeg that the Linux
# build links, so that both targets code with the same libavcodec.
#
#   tools/build-ffmpeg-win32.sh [CACHE_DIR]
#
# CACHE_DIR (default build/ffmpeg-win32) keeps one folder per source version;
# a finished folder is reused without a look at the network. Prints the
# install prefix on stdout; progress goes to stderr. The machine's own apt
# configuration and caches are left as they are: the source index lives in
# CACHE_DIR/apt.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${1:-$root/build/ffmpeg-win32}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
say() { echo "build-ffmpeg-win32: $*" >&2; }

# The version the Linux build links: its headers come from this source package.
version=$(dpkg-query -W -f='${source:Version}' libavcodec-dev 2>/dev/null) ||
  { say "libavcodec-dev is not installed (run tools/setup.sh)"; exit 1; }
[ -n "$version" ] || { say "no source version for libavcodec-dev"; exit 1; }
folder="$cache/${version#*:}"
prefix="$folder/prefix"

# Only what the driver calls: the four MS-MPEG4 coders, the scaler for the
# DIB conversion, no programs, no other library, nothing found on this
# machine by auto-detection (it would be a dependency the user lacks).
configure_flags=(--enable-cross-compile --target-os=mingw32 --arch=x86 --cross-prefix=i686-w64-mingw32-
  --disable-everything --enable-encoder=msmpeg4v2,msmpeg4v3 --enable-decoder=msmpeg4v1,msmpeg4v2,msmpeg4v3
  --disable-programs --disable-doc --disable-avformat --disable-avdevice --disable-avfilter --disable-network
  --disable-swresample --disable-autodetect --enable-swscale --x86asmexe=nasm
  --enable-static --disable-shared)

exec {lock}>"$cache/.lock"
flock "$lock"
# The folder is finished when it was built with these flags.
info=$(printf '%s\n' "ffmpeg (Debian source package) $version" "configure ${configure_flags[*]}" \
  "licences share/licenses")
if [ -f "$folder/done" ] && [ "$(cat "$prefix/build-info.txt" 2>/dev/null)" = "$info" ]; then
  echo "$prefix"
  exit 0
fi

for tool in i686-w64-mingw32-gcc nasm dpkg-source apt-get make; do
  command -v "$tool" >/dev/null || { say "$tool is missing (run tools/setup.sh)"; exit 1; }
done

# deb-src entries for the suites this machine installs Debian packages from.
apt_dir="$cache/apt"
rm -rf "$apt_dir"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Stanzas of type deb whose URIs are Debian's, turned into deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*deb([ \n]|$)/ && /URIs:[^\n]*debian/ {
        sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f"
  done
} >"$apt_dir/parts/src.sources"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -nE 's/^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]*debian[^[:space:]]*[[:space:]].*)$/deb-src \1/p' "$f"
done >"$apt_dir/parts/src.list"
if [ ! -s "$apt_dir/parts/src.sources" ] && [ ! -s "$apt_dir/parts/src.list" ]; then
  say "no Debian entry in /etc/apt to take the source suites from"
  exit 1
fi
apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Sandbox::User=root)
say "fetching the source index"
apt-get "${apt_options[@]}" -qq update >&2
rm -rf "$folder"
mkdir -p "$folder/download"
say "fetching Debian's ffmpeg $version source"
(cd "$folder/download" && apt-get "${apt_options[@]}" -qq source --download-only "ffmpeg=$version" >&2)
dsc=$(ls "$folder"/download/ffmpeg_*.dsc)
dpkg-source --no-check -x "$dsc" "$folder/src" >/dev/null
# dpkg-source leaves a copy of the upstream tarball beside the tree.
rm -f "$folder"/ffmpeg_*.orig.tar.*

say "configuring and building (ffmpeg $version, $(nproc) jobs)"
mkdir -p "$folder/objects"
start=$(date +%s)
(
  cd "$folder/objects"
  "$folder/src/configure" --prefix="$prefix" "${configure_flags[@]}" >configure.out 2>&1 ||
    { tail -n 20 configure.out >&2; exit 1; }
  make -j "$(nproc)" >make.out 2>&1 || { tail -n 30 make.out >&2; exit 1; }
  make install >>make.out 2>&1
)
echo "$info" >"$prefix/build-info.txt"
# The licence a package of the codec must carry, as the source states it.
mkdir -p "$prefix/share/licenses"
cp "$folder/src/COPYING.LGPLv2.1" "$folder/src/LICENSE.md" "$prefix/share/licenses/"
mv "$folder/objects/configure.out" "$folder/objects/make.out" "$folder/"
rm -rf "$folder/src" "$folder/objects"
touch "$folder/done"
say "built in $(($(date +%s) - start)) s: $prefix"
echo "$prefix"

#!/usr/bin/env bash
# Makes the Windows release package: a zip with the plug-in, the codec DLL and
# its .inf, the command-line host, the readme and the licences, binaries
# stripped, file times set to the commit's so that the same tree gives the
# same zip. Beside it goes the FFmpeg source the codec DLL was built from,
# which the LGPL asks to be offered with it.
#
#   tools/make-package.sh [-o DIR]
#
# Uses the Windows build in TR8K_WIN32_BUILD (default build/win32), which
# must hold tr8kmp4.dll: configure it as tools/test.sh does. Writes
# DIR/tr8k-win32-REVISION.zip and DIR/ffmpeg-source/ (default DIR: out/package)
# and prints the zip's path.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
win=${TR8K_WIN32_BUILD:-$root/build/win32}
out=$root/out/package
if [ "${1:-}" = -o ] && [ -n "${2:-}" ]; then
  out=$2
elif [ $# -gt 0 ]; then
  echo "usage: tools/make-package.sh [-o DIR]" >&2
  exit 2
fi
say() { echo "make-package: $*" >&2; }

module=$win/plugin/tr8k_au.auo
codec=$win/codecs/lavc/tr8kmp4.dll
host=$win/host/tr8k.exe
for f in "$module" "$codec" "$host"; do
  [ -f "$f" ] || { say "$f is missing: build the Windows target with the codec first"; exit 1; }
done
ffmpeg_prefix=$(sed -n 's/^TR8K_FFMPEG_WIN32_PREFIX:PATH=//p' "$win/CMakeCache.txt")
build_info=$ffmpeg_prefix/build-info.txt
[ -f "$build_info" ] || { say "no FFmpeg build information at '$build_info'"; exit 1; }
source_version=$(sed -n 's/^ffmpeg (Debian source package) //p' "$build_info")
configure_line=$(sed -n 's/^configure //p' "$build_info")
source_files=$(dirname "$ffmpeg_prefix")/download

revision=$(git -C "$root" rev-parse --short=10 HEAD)
stamp=$(git -C "$root" log -1 --format=%ct HEAD)
name=tr8k-win32-$revision
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/$name
mkdir -p "$dir/licenses"

for f in "$module" "$codec" "$host"; do
  i686-w64-mingw32-strip -o "$dir/$(basename "$f")" "$f"
done
# Text for Windows: CR LF line ends; the readme in UTF-8 with a byte-order
# mark, which older Notepads need to show Japanese.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf "$root/codecs/lavc/windows/tr8kmp4.inf" "$dir/tr8kmp4.inf"
{ printf '\357\273\277'; sed 's/\r$//; s/$/\r/' "$root/packaging/readme.txt"; } >"$dir/readme.txt"
crlf "$root/LICENSE" "$dir/LICENSE.txt"
crlf "$ffmpeg_prefix/share/licenses/COPYING.LGPLv2.1" "$dir/licenses/FFmpeg-COPYING.LGPLv2.1.txt"
crlf "$ffmpeg_prefix/share/licenses/LICENSE.md" "$dir/licenses/FFmpeg-LICENSE.md.txt"
cat >"$stage/ffmpeg.txt" <<EOF
tr8kmp4.dll and FFmpeg
======================

tr8kmp4.dll contains parts of FFmpeg (libavcodec and libavutil),
linked statically. FFmpeg is licensed under the GNU Lesser General Public
License version 2.1 or later: see FFmpeg-COPYING.LGPLv2.1.txt and
FFmpeg-LICENSE.md.txt. The rest of tr8kmp4.dll, and everything else in this
package, is Tovan r8k's own code under the MIT licence (LICENSE.txt).

FFmpeg source: the Debian source package "ffmpeg", version $source_version,
unchanged (Debian's patches applied as the package applies them). Its files
are distributed with this package in the folder ffmpeg-source, and can be
fetched from Debian's archive with "apt-get source ffmpeg=$source_version".

Built for 32-bit Windows with mingw-w64 (i686-w64-mingw32) and nasm:

  configure $configure_line

To rebuild tr8kmp4.dll, with changes to FFmpeg or not, use the Tovan r8k
source (tools/build-ffmpeg-win32.sh builds FFmpeg as above; the CMake option
TR8K_FFMPEG_WIN32_PREFIX links the codec against it).
EOF
crlf "$stage/ffmpeg.txt" "$dir/licenses/tr8kmp4-FFmpeg.txt"

find "$dir" -exec touch -h -d "@$stamp" {} +
mkdir -p "$out"
rm -f "$out/$name.zip"
(cd "$stage" && find "$name" -print | LC_ALL=C sort | zip -X -q -D "$out/$name.zip" -@)
rm -rf "$out/ffmpeg-source"
mkdir -p "$out/ffmpeg-source"
cp "$source_files"/ffmpeg_* "$out/ffmpeg-source/"
say "wrote $out/$name.zip ($(stat -c %s "$out/$name.zip") bytes) and $out/ffmpeg-source"
echo "$out/$name.zip"

#!/usr/bin/env bash
# What "cmake --install" gives a user, from both build trees: stripped
# programs (while the build trees keep their debug information), the manual
# page and the bash completion on Linux, the plug-in beside tr8k.exe on
# Windows, and documentation that names every option the help names.
#
# Uses TR8K_NATIVE_BUILD and TR8K_WIN32_BUILD (default build/native and
# build/win32). Prints "suite install: N passed, M failed".
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native="${TR8K_NATIVE_BUILD:-$root/build/native}"
win="${TR8K_WIN32_BUILD:-$root/build/win32}"

# shellcheck source=../support/tally.sh
source "$root/tests/support/tally.sh"
finish() {
  end_suite install
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- Linux ------------------------------------------------------------------
prefix="$work/linux"
if ! cmake --install "$native" --prefix "$prefix" >"$work/install.log" 2>&1; then
  fail "cmake --install $native: $(tail -n 3 "$work/install.log")"
  finish
fi
tr8k="$prefix/bin/tr8k" man="$prefix/share/man/man1/tr8k.1"
completion="$prefix/share/bash-completion/completions/tr8k"
for f in "$tr8k" "$man" "$completion"; do
  check "installed: ${f#"$prefix"/}" test -f "$f"
done
[ -x "$tr8k" ] || finish

no_debug_elf() { ! readelf -S "$1" | grep -Eq '\.(debug_[a-z]+|symtab)\b'; }
check "bin/tr8k is stripped" no_debug_elf "$tr8k"
check "the build tree's tr8k keeps its debug information" bash -c "readelf -S '$native/host/tr8k' | grep -q '\.debug_info'"
version=$("$tr8k" --version | sed -n 's/^tr8k \([0-9][0-9.]*\) .*/\1/p')
check "the installed tr8k runs and names a version ('$version')" test -n "$version"

check "the manual page has no roff mistakes" bash -c "groff -man -ww -z '$man' 2>&1 | { ! grep -q .; }"
check "the manual page's version is the program's" grep -q "^\.TH TR8K 1 .*\"tr8k $version\"" "$man"

# Every option the help names is in the manual page and the completion.
# Entries start a line ("  -o, --output ..."); the usage lines bracket theirs.
help_text=$("$tr8k" --help)
help_options=$({
  sed -nE 's/^  (-[^ ]+(, -[^ ]+)?).*/\1/p' <<<"$help_text" | tr ',' '\n'
  grep -oE '\[--?[a-z][-a-z]*' <<<"$help_text" | tr -d '['
} | tr -d ' ' | sort -u)
man_text=$(man -l "$man" 2>/dev/null | col -b)
missing_man="" missing_completion=""
for option in $help_options; do
  grep -qe "$option\b" <<<"$man_text" || missing_man+=" $option"
  grep -qe "[ \"]$option\b" "$completion" || missing_completion+=" $option"
done
check "the manual page names every option of --help${missing_man:+ (missing:$missing_man)}" test -z "$missing_man"
check "the completion offers every option of --help${missing_completion:+ (missing:$missing_completion)}" \
  test -z "$missing_completion"

# The completion answers as bash asks it: option names, then their values.
complete_words() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _tr8k; echo "${COMPREPLY[*]}"' \
    _ "$completion" "$@"
}
check_completion() {
  local want=$1 got; shift
  got=$(complete_words "$@")
  if [ "$got" = "$want" ]; then pass "completion of '$*'"; else fail "completion of '$*': got '$got', want '$want'"; fi
}
check_completion "--no-audio" tr8k in.mp4 --no-a
check_completion "MP42 MP43" tr8k in.mp4 --codec MP4
check_completion "mmx" tr8k --engine m
check_completion "--source --svg" tr8k report out.avi --s

# ---- Windows ----------------------------------------------------------------
objdump=i686-w64-mingw32-objdump
wprefix="$work/windows"
if ! cmake --install "$win" --prefix "$wprefix" >"$work/install-win.log" 2>&1; then
  fail "cmake --install $win: $(tail -n 3 "$work/install-win.log")"
  finish
fi
for row in "tr8k_au.auo plugin" "tr8k.exe host"; do
  read -r f folder <<<"$row"
  file="$wprefix/bin/$f"
  if [ -f "$file" ]; then
    sections=$($objdump -h "$file" | grep -oE '\.debug_[a-z]+' | tr '\n' ' ')
    check "bin/$f has no debug sections${sections:+ ($sections)}" test -z "$sections"
    check "the build tree's $f (Release) has none either" bash -c "! $objdump -h '$win/$folder/$f' | grep -q '\.debug_'"
  else
    fail "installed: bin/$f"
  fi
done

# tr8k.exe's help names only what works there.
if [ -f "$wprefix/bin/tr8k.exe" ] && source "$root/tests/wine/make-prefix.sh" "$win" >/dev/null 2>&1; then
  exe_help=$(cd "$wprefix/bin" && timeout 120 wine tr8k.exe --help 2>/dev/null | tr -d '\r')
  linux_only=$(grep -oE -e '--driver|--no-audio|--marks source|libavformat|--jobs|--segment|--deinterlace' <<<"$exe_help" | sort -u | tr '\n' ' ')
  check "tr8k.exe --help shows a help" grep -q '^Usage:' <<<"$exe_help"
  check "tr8k.exe --help lists nothing Linux-only${linux_only:+ (found: $linux_only)}" test -z "$linux_only"
  check "tr8k.exe --help says it writes video only" grep -q 'video only' <<<"$exe_help"
else
  fail "tr8k.exe under Wine"
fi

finish

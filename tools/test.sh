#!/usr/bin/env bash
# Sets up, builds both targets and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
tools/setup.sh
jobs=$(nproc)

cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTR8K_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/win32 -j "$jobs"

export TR8K_NATIVE_BUILD="$root/build/native" TR8K_SANITIZE_BUILD="$root/build/sanitize" TR8K_WIN32_BUILD="$root/build/win32"

ctest --test-dir build/native --output-on-failure -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE slow

# Suites that run outside CTest (Wine, fuzzing) keep a script in their own test folder.
for suite in tests/*/run-suite.sh; do
  [ -e "$suite" ] || continue
  echo "== $suite"
  bash "$suite"
done

#!/usr/bin/env bash
# Sets up, builds and runs the main job on the built-in sample clip: an MP43
# AVI through the installed MPEG-4 codec, then decoded again to prove it plays.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --native-only
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/native -j "$(nproc)" --target tr8k
mkdir -p out
build/native/host/tr8k -y --sample --codec MP43 --log out/sample-keyframes.txt -o out/sample.avi
ffmpeg -v error -i out/sample.avi -f null -
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 out/sample.avi)
echo "Wrote $(pwd)/out/sample.avi: $frames frames, all decoded by ffmpeg; key frames listed in out/sample-keyframes.txt"

#!/usr/bin/env bash
# Builds the line view benchmark in release mode into build-bench/ and runs it offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench --target view_bench
QT_QPA_PLATFORM=offscreen build-bench/bench/view_bench

#!/usr/bin/env bash
# Builds the Structure window benchmark in release mode into build-bench/ and runs it offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench --target structure_bench
QT_QPA_PLATFORM=offscreen build-bench/bench/structure_bench

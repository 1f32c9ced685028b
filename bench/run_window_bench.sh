#!/usr/bin/env bash
# Builds one window benchmark (view_bench, structure_bench or table_bench) in release mode into build-bench/
# and runs it offscreen, with any further arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: bench/run_window_bench.sh view_bench|structure_bench|table_bench [ARGUMENT...]}
shift
bash scripts/setup bench

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DSDVIEW_BUILD_TESTS=OFF \
  -DSDVIEW_BUILD_BENCH=ON -DSDVIEW_BUILD_UI=ON -DSDVIEW_BUILD_DEPICT=ON
cmake --build build-bench --target "$target"
QT_QPA_PLATFORM=offscreen "build-bench/bench/$target" "$@"

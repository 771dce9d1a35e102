#!/usr/bin/env bash
# Configures (once) and builds everything into ./build with Ninja.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# PSX_BUILD_BENCH=OFF leaves the benchmarks out of a build; set, it configures again.
opts=()
[ -n "${PSX_BUILD_BENCH:-}" ] && opts+=(-DPSX_BUILD_BENCH="$PSX_BUILD_BENCH")
if [ ! -f build/build.ninja ] || [ ${#opts[@]} -gt 0 ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}" >/dev/null
fi
cmake --build build --parallel "$(bash "$top/scripts/jobs.sh")"

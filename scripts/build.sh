#!/usr/bin/env bash
# Configures (once) and builds everything into ./build with Ninja. The hot libraries are built
# with profile feedback (PSX_PGO: an instrumented training build in ./build-pgo-training first).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# PSX_BUILD_BENCH=OFF leaves the benchmarks out of a build, PSX_PGO=OFF the profile feedback; set,
# either configures again.
opts=()
[ -n "${PSX_BUILD_BENCH:-}" ] && opts+=(-DPSX_BUILD_BENCH="$PSX_BUILD_BENCH")
[ -n "${PSX_PGO:-}" ] && opts+=(-DPSX_PGO="$PSX_PGO")
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPSX_PGO=ON "${opts[@]}" >/dev/null
elif [ ${#opts[@]} -gt 0 ]; then
  cmake -S . -B build "${opts[@]}" >/dev/null
fi
# The training build runs inside this one and takes its job count from here.
jobs=$(bash "$top/scripts/jobs.sh")
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
cmake --build build --parallel "$jobs"

#!/usr/bin/env bash
# Builds the test suites with AddressSanitizer and UndefinedBehaviorSanitizer into ./build-sanitize
# and runs them there (display tests under Xvfb). Only what the suites need is built (the docs
# suite needs everything); naming suites (folders of tests/) builds and runs just those. Not part
# of CI.
#   scripts/sanitize.sh [parallel jobs, default 4] [suite ...] [-- extra ctest arguments ...]
#   e.g. scripts/sanitize.sh 2 cdrom config -- -L unit
# Leaks that belong to system libraries (not to this tree) are listed in scripts/lsan.supp.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=4
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  jobs=$1
  shift
fi
suites=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  if [ ! -f "$top/tests/$1/CMakeLists.txt" ]; then
    echo "sanitize: no test suite \"$1\" (the suites are the folders of tests/)" >&2
    exit 2
  fi
  suites+=("$1")
  shift
done
[ $# -gt 0 ] && shift  # the "--"
out=${SANITIZE_OUT:-$top/build-sanitize}
san="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Line tables (-g1) are all a report needs: full debug information would make each statically
# linked test program several times larger and slower to link.
if [ ! -f "$out/build.ninja" ]; then
  cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san" >/dev/null
fi
# The instrumented product does the same work about four times slower: the product tests' waits
# and CTest limits are scaled by this (tests/CMakeLists.txt), the normal build's stay as they are.
cmake -B "$out" -DPSX_TEST_TIME_SCALE=4 >/dev/null
# Ninja's per-folder targets: a suite folder's "all" is its test programs with every library,
# tool, guest program and executable they depend on.
# The docs' walk runs a reader's set-up commands in this build (its build step and the
# benchmarks the developer guide lists): with the docs suite everything is built first, so that
# step finds nothing to do.
targets=(all)
dirs=("$out/tests")
if [ ${#suites[@]} -gt 0 ]; then
  targets=()
  dirs=()
  for s in "${suites[@]}"; do
    targets+=("tests/$s/all")
    dirs+=("$out/tests/$s")
    [ "$s" = docs ] && targets+=(all)
  done
fi
cmake --build "$out" --parallel "$jobs" --target "${targets[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS="suppressions=$top/scripts/lsan.supp:print_suppressions=0"
# SDL loads Mesa's software GL driver for a window (and Mesa's EGL library for the launcher's)
# and the D-Bus client library for its subsystems, and the Vulkan loader loads Mesa's software
# Vulkan driver; each is unloaded again, and what they leave behind then has frames without a
# name (see scripts/lsan.supp). Kept loaded, it stays reachable or matches its line there. The sanitizer runtime then no longer comes first among the
# libraries, which is harmless here.
for lib in /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so /usr/lib/x86_64-linux-gnu/libEGL_mesa.so.0 \
           /usr/lib/x86_64-linux-gnu/libdbus-1.so.3 /usr/lib/x86_64-linux-gnu/libvulkan_lvp.so; do
  if [ -e "$lib" ]; then
    export LD_PRELOAD="$lib${LD_PRELOAD:+:$LD_PRELOAD}"
    case "$ASAN_OPTIONS" in *verify_asan_link_order=0*) ;; *) export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0" ;; esac
  fi
done
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
runner=()
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi
cd "$top"
status=0
for d in "${dirs[@]}"; do
  "${runner[@]}" ctest --test-dir "$d" --output-on-failure -j "$jobs" --timeout 900 "$@" || status=1
done
exit $status

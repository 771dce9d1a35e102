#!/usr/bin/env bash
# ThreadSanitizer run of the threaded renderer tests: configures build-tsan (once) with
# -fsanitize=thread, builds only those tests and what they need, and runs them under Xvfb.
# Exits non-zero when a test fails or TSan reports anything. Slow; not part of CI.
#   scripts/tsan_render_thread.sh [--short]
# --short (CI, scripts/test.sh): only the render command ring's tests, built from the ring and its
# test file alone (no CMake tree, about half a minute on 2 cores) and run a few times over.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
dir=build-tsan
short=0
[ "${1:-}" = "--short" ] && short=1
log=$(mktemp)
trap 'rm -f "$log" "$log".tsan.*' EXIT
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$top/scripts/tsan_render_thread.supp log_path=$log.tsan ${TSAN_OPTIONS:-}"
status=0
if [ $short -eq 1 ]; then
  mkdir -p "$dir/short"
  ${CXX:-c++} -std=c++20 -O1 -g -fsanitize=thread -I. tests/render_gl/test_gl_ring.cpp render_gl/gl_ring.cpp \
    -lgtest_main -lgtest -pthread -o "$dir/short/ring_tests"
  "$dir/short/ring_tests" --gtest_repeat=5 --gtest_brief=1 || status=1
else
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
      -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
  fi
  jobs=${JOBS:-4}
  ninja -C "$dir" -j"$jobs" tests/render_gl/test_render_gl tests/render_gl/gl_render_gl guest_gpu_prims demo_disc
  "$dir/tests/render_gl/test_render_gl" --gtest_filter='Ring*:Recorder*:PresentSlots*' || status=1
  xvfb-run -a -s "-screen 0 1280x1024x24" "$dir/tests/render_gl/gl_render_gl" --gtest_filter='GlThread*' || status=1
fi
reports=$(cat "$log".tsan.* 2>/dev/null | grep -c "^WARNING: ThreadSanitizer" || true)
cat "$log".tsan.* 2>/dev/null || true
echo "ThreadSanitizer reports: $reports"
[ "$reports" -eq 0 ] || status=1
exit $status

#!/usr/bin/env bash
# Installs dependencies, builds (scripts/build.sh: profile feedback on), and runs every test (unit,
# e2e, and display tests under Xvfb), then a short ThreadSanitizer pass.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
cd "$top"
# Always a fresh Xvfb of a known size when there is one: the window tests read back placements
# that depend on the screen, and a desktop's window manager or size must not change them. The
# server is never reset between clients: a window opened while it resets fails.
runner=()
if command -v xvfb-run >/dev/null 2>&1; then
  runner=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
fi
"${runner[@]}" ctest --test-dir build --output-on-failure -j "$(bash "$top/scripts/jobs.sh")" --timeout 300
# A short ThreadSanitizer pass over the render command ring (its own small build, under a minute).
bash "$top/scripts/tsan_render_thread.sh" --short

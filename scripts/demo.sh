#!/usr/bin/env bash
# Runs the product on the demo disc (a rotating, lit, textured cube), launcher off. With a display
# it opens the game window until it is closed; without one it runs under xvfb-run for a few
# seconds and saves a screenshot of the window to build/demo-screenshot.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
exe="$top/build/host/app/Gale_Harbor"
disc="$top/build/guest/demo/demo.iso"
for f in "$exe" "$disc"; do
  if [ ! -e "$f" ]; then
    echo "demo: $f was not built" >&2
    exit 1
  fi
done
export PSX_NO_LAUNCHER=1
if [ -n "${DISPLAY:-}" ]; then
  exec "$exe" --no-launcher --disc "$disc"
fi
shot="$top/build/demo-screenshot.png"
rm -f "$shot"
# Inside the virtual display: start the product, give it time to draw, grab the root window
# (the game window is the only one on it), then close the product.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$1" --no-launcher --disc "$2" &
  pid=$!
  sleep 6
  import -window root "$3" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' demo "$exe" "$disc" "$shot"
if [ -s "$shot" ]; then
  echo "demo: screenshot saved to $shot"
else
  echo "demo: no screenshot was taken" >&2
  exit 1
fi

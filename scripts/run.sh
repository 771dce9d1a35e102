#!/usr/bin/env bash
# The main job: installs dependencies, builds everything, and runs the product on the bundled demo
# disc (launcher off): in a window when a display is present, else under xvfb-run with a
# screenshot saved to build/demo-screenshot.png.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exec bash "$top/scripts/demo.sh"

#!/usr/bin/env bash
# The main job: installs dependencies, builds everything, and shows the built guest program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
bash "$top/scripts/build.sh"
"$top/build/tools/psxexe/psxexe" info "$top/build/guest/hello/hello.exe"

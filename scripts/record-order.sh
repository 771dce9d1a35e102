#!/usr/bin/env bash
# Records which of the product's own functions a short headless session of the demo disc runs
# (callgrind's function list) and writes them, hottest first, as the link order the product is
# linked with (cmake/product.order, mangled names, one a line). A build reads the committed file;
# rerun this after large code changes. A stale list costs only resident memory: the linker skips
# names it does not find and places everything else as it would without the list.
#   usage: scripts/record-order.sh [build folder] [session ms under callgrind]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
ms=${2:-20000}
exe="$build/host/app/Gale_Harbor"
disc="$build/guest/demo/demo.iso"
out="$top/cmake/product.order"
for f in "$exe" "$disc"; do
  [ -e "$f" ] || { echo "record-order: $f was not built" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "record-order: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "record-order: running the demo for $ms ms under callgrind (slow)..."
# Names stay mangled (the linker's form) and uncompressed, so each cost line says its function.
PSX_EXIT_AFTER_MS=$ms PSX_NO_LAUNCHER=1 valgrind --tool=callgrind --demangle=no \
  --compress-strings=no --compress-pos=no --callgrind-out-file="$work/cg.out" \
  "$exe" --no-launcher --headless --disc "$disc" >"$work/run.log" 2>&1 || {
  echo "record-order: the session failed; its output:" >&2
  tail -20 "$work/run.log" >&2
  exit 1
}
python3 - "$work/cg.out" "$(readlink -f "$exe")" "$out" <<'EOF'
import sys
cg, exe, out = sys.argv[1:]
# Self cost per function of the product's own object; a cost line right after "calls=" is the
# call's inclusive cost and belongs to the callee.
cost, ob, fn, skip = {}, None, None, False
for line in open(cg, errors="replace"):
    if line.startswith("ob="):
        ob = line[3:].strip()
    elif line.startswith("fn="):
        fn = line[3:].strip() if ob == exe else None
        if fn is not None:
            cost.setdefault(fn, 0)
    elif line.startswith("calls="):
        skip = True
    elif line[:1].isdigit() or line[:1] in "+-*":
        if skip:
            skip = False
        elif fn is not None:
            parts = line.split()
            if len(parts) > 1 and parts[1].isdigit():
                cost[fn] += int(parts[1])
names = [n for n in cost if n and not n.startswith("0x")]
names.sort(key=lambda n: (-cost[n], n))
if not names:
    sys.exit("record-order: callgrind saw no function of " + exe)
with open(out, "w") as f:
    f.write("\n".join(names) + "\n")
print(f"record-order: {len(names)} functions written to {out}")
EOF

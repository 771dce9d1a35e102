#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (plus ASan and UBSan) and runs each for a
# while on a scratch copy of its seed corpus. For long runs by hand; CI runs the bounded driver.
# The targets are those the build defines with psx_add_fuzz_target: the configure step lists
# them in fuzz_targets.txt, so a new target needs nothing here.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (no target: every one)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift || true
out=${FUZZ_OUT:-$root/build-fuzz}
# Coverage for the product libraries the targets link, sanitizers everywhere.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPSX_FUZZ_ENGINE=libfuzzer \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
declare -A corpus_of binary_of
while read -r name dir binary; do
  [ -n "$name" ] || continue
  corpus_of[$name]=$dir
  binary_of[$name]=$binary
done < "$out/fuzz_targets.txt"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && mapfile -t targets < <(cut -d' ' -f1 "$out/fuzz_targets.txt" | grep .)
for t in "${targets[@]}"; do
  if [ -z "${corpus_of[$t]:-}" ]; then
    echo "fuzz: no target $t (known: ${!corpus_of[*]})" >&2
    exit 2
  fi
done
for t in "${targets[@]}"; do
  echo "fuzz: building $t"
  if ! cmake --build "$out" --target "fuzz_$t" -j"${FUZZ_JOBS:-4}" >"$out/build_$t.log" 2>&1; then
    echo "fuzz: building $t failed ($out/build_$t.log):" >&2
    grep -E -A3 '^FAILED|error:' "$out/build_$t.log" | head -40 >&2
    exit 1
  fi
  corpus="$out/corpus_$t"
  mkdir -p "$corpus"
  for f in "${corpus_of[$t]}"/*; do
    [ -f "$f" ] || continue
    b=$(basename "$f")
    [ -e "$corpus/$b" ] && continue
    if [ "$t" = config ]; then
      # The configuration target's first byte names the reader; its bounded driver gives plain
      # seed files the same byte: settings* TOML files S, other TOML files T, the rest E.
      case "$b" in settings*.toml) kind=S ;; *.toml) kind=T ;; *) kind=E ;; esac
      { printf '%s' "$kind"; cat "$f"; } > "$corpus/$b"
    else
      cp "$f" "$corpus/$b"
    fi
  done
  echo "fuzz: running $t for ${secs}s (new inputs kept in $corpus)"
  # Crash and timeout inputs go beside the corpus, never into the folder the script was run from.
  "${binary_of[$t]}" -max_total_time="$secs" -max_len=1048576 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/" "$corpus"
done

#!/usr/bin/env bash
# Builds the disc fuzz targets with clang's libFuzzer (plus ASan and UBSan) and runs each for a
# while on a scratch copy of its seed corpus. For long runs by hand; CI runs the bounded driver.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (targets: cue_sheet iso9660 chd manifest archive)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(cue_sheet iso9660 chd)
out=${FUZZ_OUT:-$root/build-fuzz}
mkdir -p "$out"
srcs=(cdrom/cue_sheet.cpp cdrom/iso_reader.cpp cdrom/iso_reader_fs.cpp cdrom/chd_reader.cpp
      cdrom/chd_codecs.cpp cdrom/cd_ecc.cpp)
libs=$(pkg-config --libs liblzma libzstd flac zlib)
# The mod package targets: the manifest reader and the archive installer.
mod_srcs=(mods/mod_archive.cpp mods/mod_manifest.cpp mods/mod_rules.cpp mods/mod_selection.cpp
          mods/mod_state_file.cpp mods/mod_store.cpp core/crc32.cpp core/psx_sha256.cpp platform/atomic_file.cpp config/toml_text.cpp)
for t in "${targets[@]}"; do
  echo "fuzz: building $t"
  case "$t" in
    manifest|archive) dir=tests/mods/fuzz; t_srcs=("${mod_srcs[@]}"); t_libs="$(pkg-config --libs libzip fmt)" ;;
    *) dir=tests/cdrom/fuzz; t_srcs=("${srcs[@]}"); t_libs=$libs ;;
  esac
  (cd "$root" && clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
     -I. "$dir/fuzz_$t.cpp" "${t_srcs[@]}" $t_libs -o "$out/fuzz_$t")
  corpus="$out/corpus_$t"
  mkdir -p "$corpus"
  cp -n "$root/$dir/corpus/$t/"* "$corpus/" 2>/dev/null || true
  echo "fuzz: running $t for ${secs}s (new inputs kept in $corpus)"
  "$out/fuzz_$t" -max_total_time="$secs" -max_len=1048576 -timeout=10 -rss_limit_mb=2048 "$corpus"
done

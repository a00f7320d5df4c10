#!/usr/bin/env bash
# Builds every tests/fuzz/*_fuzz.cpp as a libFuzzer target with clang (ASan and
# UBSan on) and runs each for a few seconds over a scratch copy of its committed
# corpus (tests/fuzz/corpus/<name>/), so new inputs never land in the tree.
# A target lists the engine sources it needs on its "// fuzz-sources:" line.
# Usage: run_fuzz.sh <source root> <scratch dir> [seconds per target]
# Exit 77 (skipped) when clang or its fuzzer runtime is not installed.
set -euo pipefail
root=$1
scratch=$2
seconds=${3:-10}
cxx=${CLANGXX:-clang++}
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I"$root")

command -v "$cxx" >/dev/null || { echo "no $cxx: fuzz targets skipped"; exit 77; }
mkdir -p "$scratch"
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$scratch/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$scratch/probe.cpp" -o "$scratch/probe" 2>/dev/null; then
  echo "$cxx has no libFuzzer runtime (libclang-rt-dev): fuzz targets skipped"
  exit 77
fi

status=0
for target in "$root"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$target" .cpp)
  name=${name%_fuzz}
  read -r -a sources < <(sed -n 's|^// fuzz-sources: *||p' "$target")
  echo "== $name: building"
  "$cxx" "${flags[@]}" "$target" "${sources[@]/#/$root/}" -o "$scratch/$name" -lpthread
  corpus="$scratch/$name-corpus"
  rm -rf "$corpus"
  mkdir -p "$corpus"
  [ -d "$root/tests/fuzz/corpus/$name" ] && cp "$root/tests/fuzz/corpus/$name"/* "$corpus"/
  echo "== $name: ${seconds}s over $(ls "$corpus" | wc -l) seed(s)"
  if ! "$scratch/$name" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name-" "$corpus"; then
    echo "== $name: FAILED (reproducer under $scratch/$name-*)"
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Everything CI runs: a build of the library with CMake's default generator, the
# Release suite, then the concurrency tests under TSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

# The library also builds with the default generator (Unix Makefiles), not only Ninja.
cmake -S . -B build/makefiles -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCH=OFF >/dev/null
cmake --build build/makefiles --target velkocore -j "$jobs" >/dev/null
echo "velkocore builds with the default generator"

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --preset tsan -j "$jobs"

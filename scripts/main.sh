#!/usr/bin/env bash
# Main job: set up a fresh machine, build the engine and run the example front end.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velkocore example_frontend
log_dir=$(mktemp -d)
build/release/examples/example_frontend "$log_dir/velkocore.log"

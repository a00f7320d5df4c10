#!/usr/bin/env bash
# Main job: set up a fresh machine, build the engine and run the example front end on it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target velkocore example_frontend

work=$(mktemp -d)
# Without a sound card the engine's sound devices come from a JACK server with its
# dummy driver, as in the tests; with one, PortAudio finds the card itself.
if [ ! -d /dev/snd ]; then
  tools/jack_server.sh start vc-example 48000 "$work/jack.pid"
  trap 'tools/jack_server.sh stop "$work/jack.pid"' EXIT
  export JACK_DEFAULT_SERVER=vc-example
fi
export JACK_NO_START_SERVER=1
build/release/examples/example_frontend "$work/velkocore.log"

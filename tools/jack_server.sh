#!/usr/bin/env bash
# Starts and stops the JACK servers (dummy driver, no sound card, no real-time
# scheduling) that the audio and MIDI tests and the example run against.
#   jack_server.sh start NAME RATE STATEFILE   starts server NAME, waits until it answers
#   jack_server.sh stop STATEFILE              stops the server started with STATEFILE
# The state file holds the server's process id; stop kills only that process.
set -euo pipefail

# A jackd process that is running and not yet a zombie (an orphaned server is
# reaped only when the system gets round to it). The name check keeps a stale
# state file from ever pointing the kill at another program.
alive() {
  local comm stat
  comm=$(cat "/proc/$1/comm" 2>/dev/null) || return 1
  [ "$comm" = jackd ] || return 1
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ $stat != Z* ]]
}

# Our own child, just spawned: it may not have become jackd yet (setsid and
# the shell run before the exec), so only its being there and not a zombie counts.
running() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [[ $stat != Z* ]]
}

stop() {
  local state=$1
  [ -f "$state" ] || return 0
  local pid
  pid=$(cat "$state")
  if [ -n "$pid" ] && alive "$pid"; then
    kill -INT "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      alive "$pid" || break
      sleep 0.02
    done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  rm -f "$state"
}

case "${1:-}" in
start)
  name=$2 rate=$3 state=$4
  # A server left behind by an interrupted run would keep the name taken.
  stop "$state"
  JACK_NO_AUDIO_RESERVATION=1 setsid jackd -n "$name" -r -d dummy -r "$rate" -p 256 -C 2 -P 2 \
    </dev/null >"$state.log" 2>&1 &
  echo $! >"$state"
  for _ in $(seq 1 200); do
    if JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1 jack_lsp >/dev/null 2>&1; then
      exit 0
    fi
    if ! running "$(cat "$state")"; then
      echo "jackd $name exited"; cat "$state.log"; rm -f "$state"; exit 1
    fi
    sleep 0.02
  done
  echo "jackd $name did not answer"; cat "$state.log"; stop "$state"; exit 1
  ;;
stop)
  stop "$2"
  ;;
*)
  echo "usage: $0 start NAME RATE STATEFILE | stop STATEFILE" >&2
  exit 2
  ;;
esac

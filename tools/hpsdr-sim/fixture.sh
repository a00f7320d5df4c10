#!/bin/sh
# Starts the simulated board in the background and keeps its PID, or stops the
# one started: fixture.sh start STATE PROGRAM ARGS... | fixture.sh stop STATE
set -eu
action=$1
state=$2
shift 2
case $action in
start)
  "$@" >"$state.out" 2>&1 &
  echo $! >"$state"
  # Up once it says so (it fails at once when it cannot bind).
  for _ in $(seq 100); do
    grep -q listening "$state.out" 2>/dev/null && exit 0
    kill -0 "$(cat "$state")" 2>/dev/null || { cat "$state.out"; exit 1; }
    sleep 0.05
  done
  exit 1 ;;
stop)
  [ -f "$state" ] || exit 0
  pid=$(cat "$state")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  rm -f "$state"
  cat "$state.out" ;;
esac

#!/usr/bin/env bash
# Runs a page benchmark (bench/page_stream.mjs by default) on a virtual display inside a private
# session bus with an unlocked throw-away keyring.
# Usage: [BUILD=build] [RUNS=3] bench/page_stream.sh [bench/page_history.mjs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
export NORVEX_APP=${NORVEX_APP:-$PWD/$build/norvex-automation}
export NORVEX_BRIDGE=${NORVEX_BRIDGE:-$PWD/$build/norvex-bridge}
script=${1:-bench/page_stream.mjs}
n=90
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
export DISPLAY=":$n"
# The session's services are noisy on the error stream; the benchmark's own errors go to fd 3.
exec 3>&2
dbus-run-session -- bash -c '
  printf norvex-bench | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  sleep 0.5
  node "$0" 2>&3; status=$?
  kill "$keyring" 2>/dev/null
  exit $status' "$script" 2>/dev/null

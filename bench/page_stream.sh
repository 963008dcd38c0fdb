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
source scripts/xvfb.sh
start_xvfb
# The session's services are noisy on the error stream; the benchmark's own errors go to fd 3.
exec 3>&2
dbus-run-session -- bash -c '
  printf norvex-bench | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  sleep 0.5
  node "$0" "${@}" 2>&3; status=$?
  kill "$keyring" 2>/dev/null
  exit $status' "$script" "${@:2}" 2>/dev/null

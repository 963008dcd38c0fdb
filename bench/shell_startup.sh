#!/usr/bin/env bash
# Runs bench/shell_startup.mjs on a virtual display inside a private session bus, and installs
# Debian's Chromium first when it is missing (the comparison needs it; make test does not).
# Usage: bench/shell_startup.sh [--build build] [--runs 10]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v chromium >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
n=90
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
DISPLAY=":$n" dbus-run-session -- node bench/shell_startup.mjs "$@" 2> >(grep -E '^run ' >&2)

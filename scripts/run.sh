#!/usr/bin/env bash
# Starts the desktop app from the build folder. On a machine without a display it shows the window
# on a virtual one (Xvfb) inside a private session bus, and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ ! -x build/norvex ]]; then
  echo "build/norvex is missing: run 'make build' first." >&2
  exit 1
fi
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build/norvex
fi

n=90
while [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
export DISPLAY=":$n" NO_AT_BRIDGE=1
echo "No display here: Norvex runs on the virtual display $DISPLAY."
echo "  look at it:  DISPLAY=$DISPLAY import -window root /tmp/norvex.png"
echo "  stop it:     Ctrl+C"
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  dbus-run-session -- build/norvex
else
  build/norvex
fi

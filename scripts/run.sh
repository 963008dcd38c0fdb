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

source scripts/xvfb.sh
start_xvfb
export NO_AT_BRIDGE=1
echo "No display here: Norvex runs on the virtual display $DISPLAY."
echo "  look at it:  DISPLAY=$DISPLAY import -window root /tmp/norvex.png"
echo "  stop it:     Ctrl+C"
if [[ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]]; then
  dbus-run-session -- build/norvex
else
  build/norvex
fi

#!/usr/bin/env bash
# Runs bench/shell_startup.mjs on a virtual display inside a private session bus. Builds the floor
# program (bench/floor_window.c, GTK 3 + webkit2gtk-4.1) into a temporary folder, and installs
# Debian's Chromium first when it is missing (the comparison needs it; make test does not).
# Usage: bench/shell_startup.sh [--build build] [--runs 10] [--baseline folder]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v chromium >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
floor=$(mktemp -d)
# shellcheck disable=SC2046  # pkg-config prints several flags
cc -O2 -Wall bench/floor_window.c -o "$floor/floor_window" $(pkg-config --cflags --libs webkit2gtk-4.1)
export NORVEX_FLOOR_WINDOW="$floor/floor_window"
source scripts/xvfb.sh
start_xvfb
status=0
dbus-run-session -- node bench/shell_startup.mjs "$@" 2> >(grep -E '^run ' >&2) || status=$?
rm -rf "$floor"
exit $status

#!/usr/bin/env bash
# Runs bench/memory_breakdown.mjs on a virtual display inside a private session bus, after
# building the floor program (bench/floor_window.c) into a temporary folder.
# Usage: bench/memory_breakdown.sh [--build build] [--runs 3]
set -euo pipefail
cd "$(dirname "$0")/.."
floor=$(mktemp -d)
# shellcheck disable=SC2046  # pkg-config prints several flags
cc -O2 -Wall bench/floor_window.c -o "$floor/floor_window" $(pkg-config --cflags --libs webkit2gtk-4.1)
export NORVEX_FLOOR_WINDOW="$floor/floor_window"
source scripts/xvfb.sh
start_xvfb
status=0
dbus-run-session -- node bench/memory_breakdown.mjs "$@" 2> >(grep -E '^run ' >&2) || status=$?
rm -rf "$floor"
exit $status

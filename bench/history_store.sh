#!/usr/bin/env bash
# Builds norvex-bridge (release with debug information) if needed and times load_history and
# save_history_entry on a 10,000-entry history (about 48 MB) against cp of the same file.
# Usage: bench/history_store.sh [--entries 10000] [--runs 10]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
if [[ ! -x "$build/norvex-bridge" ]]; then
  cmake -S . -B "$build" -G Ninja -DNORVEX_SHELL=OFF >/dev/null
  ninja -C "$build" norvex-bridge
fi
node bench/history_store.mjs --bridge "$build/norvex-bridge" "$@"

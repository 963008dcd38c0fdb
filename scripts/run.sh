#!/usr/bin/env bash
# Starts the app from the build folder (the window once it is built, else the headless bridge).
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ -x build/norvex ]]; then
  exec build/norvex
fi
echo "The desktop window is not built yet; starting the headless bridge (JSON Lines on stdin)."
exec build/norvex-bridge

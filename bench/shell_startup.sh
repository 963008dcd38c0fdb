#!/usr/bin/env bash
# Runs bench/shell_startup.mjs on a virtual display inside a private session bus, and installs
# Debian's Chromium first when it is missing (the comparison needs it; make test does not).
# Usage: bench/shell_startup.sh [--build build] [--runs 10]
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v chromium >/dev/null; then
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null
fi
source scripts/xvfb.sh
start_xvfb
dbus-run-session -- node bench/shell_startup.mjs "$@" 2> >(grep -E '^run ' >&2)

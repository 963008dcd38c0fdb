#!/usr/bin/env bash
# Runs inside dbus-run-session: unlocks a throw-away keyring, starts a virtual display, runs the
# suites, and stops what it started. With arguments, only the normal build's suites that ctest
# picks with them (e.g. -R e2e_drafts) run.
set -euo pipefail
cd "$(dirname "$0")/.."

runtime=$(mktemp -d)
export XDG_RUNTIME_DIR="$runtime"
export HOME="$runtime/home"
mkdir -p "$HOME"
export NO_AT_BRIDGE=1

eval "$(printf 'norvex-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
export GNOME_KEYRING_CONTROL

display=$((90 + RANDOM % 400))
Xvfb ":$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"

cleanup() {
  kill "$xvfb_pid" 2>/dev/null || true
  # Only the keyring started here: other sessions on the machine may run their own.
  for pid in $(pgrep -u "$(id -u)" -f 'gnome-keyring-daemon --unlock' || true); do
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$runtime"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$runtime"
}
trap cleanup EXIT

if (($# > 0)); then
  ctest --test-dir build --output-on-failure "$@"
  exit
fi

status=0
printf '\n== normal build\n'
ctest --test-dir build --output-on-failure || status=1
printf '\n== sanitizer build\n'
ctest --test-dir build-asan --output-on-failure || status=1
exit $status

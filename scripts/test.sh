#!/usr/bin/env bash
# Builds everything and runs every suite: unit and integration tests in the normal build and under
# AddressSanitizer + UndefinedBehaviorSanitizer, the fuzz targets for a short while, the page's
# logic tests and the end-to-end tests of the real window. Starts what the tests need (a D-Bus
# session with an unlocked keyring, a virtual display) and stops it afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-20}

step() { printf '\n== %s\n' "$*"; }

step "build (normal, with the automation-enabled test app)"
cmake -S . -B build -G Ninja -DNORVEX_TEST_BUILD=ON >/dev/null
ninja -C build -j "$JOBS"

step "build (AddressSanitizer + UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -G Ninja -DNORVEX_SHELL=OFF -DNORVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C build-asan -j "$JOBS"

step "build (fuzz targets, clang)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DNORVEX_FUZZ=ON -DNORVEX_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build-fuzz -j "$JOBS"

step "fuzz (${FUZZ_SECONDS}s each)"
for target in build-fuzz/*_fuzz; do
  [[ -f "$target" && -x "$target" ]] || continue  # not the corpus folders beside them
  corpus="build-fuzz/corpus-$(basename "$target")"
  mkdir -p "$corpus"
  seeds=$(find core/src -type d -path "*/fuzz-seeds/$(basename "$target")" | head -1)
  "$target" -max_total_time="$FUZZ_SECONDS" -max_len=65536 -timeout=10 "$corpus" $seeds 2>&1 | tail -n 2
done

step "tests (inside a private D-Bus session with a keyring and a virtual display)"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
dbus-run-session -- scripts/test-session.sh

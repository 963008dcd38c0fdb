#!/usr/bin/env bash
# Builds the micro-benchmarks and runs the file-store one; the others are scripts of their own,
# listed in bench/README.md (each takes a few minutes and wants a quiet machine).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DNORVEX_BENCH=ON -DNORVEX_TESTS=OFF -DNORVEX_SHELL=OFF \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C build-bench store_bench
build-bench/bench/store_bench
echo
echo "More benchmarks (see bench/README.md):"
grep -E '^### |^## ' bench/README.md

#!/usr/bin/env bash
# Builds the benchmarks in a release tree (build-rel, no tests) and runs each
# of them in turn; every one prints its figures beside its reference run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build-rel
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=ON
cmake --build "$BUILD" -j "$(nproc)"
for bench in "$BUILD"/bench/bench_*; do
  echo "== $(basename "$bench")"
  "$bench"
done

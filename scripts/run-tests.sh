#!/usr/bin/env bash
# Installs what is needed, builds the test build (ASan + UBSan) and runs every
# test. Exit code non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# No library includes a header of one that comes after it.
python3 scripts/check-includes.py
BUILD=build-test
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_SANITIZE=ON -DVZ_BUILD_TESTS=ON
cmake --build "$BUILD" -j "$(nproc)"
(cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 600)
# Fuzz targets (clang build of their own in build-fuzz): a few seconds each.
bash scripts/fuzz.sh 5 4

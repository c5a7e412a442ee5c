#!/usr/bin/env bash
# Installs what is needed, builds the player and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)" --target vedavaza
exec "$BUILD/vedavaza"

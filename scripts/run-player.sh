#!/usr/bin/env bash
# Installs what is needed, builds the player, writes a small sample export
# with matching test keys and starts the player from inside that export, so
# that it finds the export root around its own executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)" --target vedavaza vz-sample-export

SAMPLE="$BUILD/sample"
ROOT="$SAMPLE/mirevo_0000-0000-0000-0001"
"$BUILD/tools/vz-sample-export" --write-settings "$SAMPLE/deployment.ini" --out "$SAMPLE" \
  --days 2 --cameras 2 --minutes 4 --gaps 2
# The player reads deployment.ini next to its executable and takes the
# nearest parent folder named like an export root as its recordings.
mkdir -p "$ROOT/player"
cp "$BUILD/vedavaza" "$ROOT/player/"
cp "$BUILD/crashpad_handler" "$ROOT/player/"
cp "$SAMPLE/deployment.ini" "$ROOT/player/"
exec "$ROOT/player/vedavaza"

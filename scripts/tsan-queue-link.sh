#!/usr/bin/env bash
# Builds the live reader's queue-link race test alone with ThreadSanitizer
# (gcc, in build-tsan: only the media library and that test) and runs it a
# few times. Exit code non-zero when ThreadSanitizer reports a race:
#   scripts/tsan-queue-link.sh [repeats]
set -euo pipefail
cd "$(dirname "$0")/.."
REPEATS=${1:-3}
BUILD=build-tsan
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_TSAN=ON -DVZ_BUILD_TESTS=ON \
  -DVZ_BUILD_BENCH=OFF > "$BUILD/configure.log" || { cat "$BUILD/configure.log"; exit 1; }
cmake --build "$BUILD" -j "${JOBS:-6}" --target test_queue_link_tsan
# halt_on_error: the first race fails the run.
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
  "$BUILD/tests/media/test_queue_link_tsan" --gtest_repeat="$REPEATS"

#!/usr/bin/env bash
# Installs what is needed, builds the test build (ASan + UBSan) and runs every
# test, then the clang build and the fuzz targets' smoke run. Ends with one
# line that says what passed and failed in each phase (include check, build,
# ctest, fuzz build, fuzz smoke run) and the whole run's time. Exit code
# non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=build-test
START=$SECONDS
FAILED=0
phases=()

# One phase's words in the last line: phase NAME passed|failed|"not run"
# [DETAIL]; a failure makes the exit code non-zero.
phase() {
  phases+=("$1 $2${3:+ ($3)}")
  [ "$2" != failed ] || FAILED=1
}

# No library includes a header of one that comes after it.
if python3 scripts/check-includes.py; then phase "include check" passed; else phase "include check" failed; fi

if cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_SANITIZE=ON -DVZ_BUILD_TESTS=ON &&
  cmake --build "$BUILD" -j "$(nproc)"; then
  phase build passed
  log="$BUILD/ctest-last.log"
  rc=0
  (cd "$BUILD" && ctest --output-on-failure -j "$(nproc)" --timeout 600) 2>&1 | tee "$log" || rc=$?
  # ctest's own summary: "N% tests passed, F tests failed out of T".
  counts=$(grep -oE '[0-9]+ tests failed out of [0-9]+' "$log" | tail -1 |
    awk '{ printf "%d of %d passed, %d failed", $6 - $1, $6, $1 }' || true)
  if [ "$rc" = 0 ]; then phase ctest passed "$counts"; else phase ctest failed "$counts"; fi
else
  phase build failed
  phase ctest "not run"
fi

# Fuzz targets (clang build of their own in build-fuzz): a few seconds each,
# four side by side. fuzz.sh exits with 3 when its build fails.
rc=0
bash scripts/fuzz.sh 5 4 || rc=$?
case $rc in
  0) phase "fuzz build" passed; phase "fuzz smoke run" passed ;;
  3) phase "fuzz build" failed; phase "fuzz smoke run" "not run" ;;
  *) phase "fuzz build" passed; phase "fuzz smoke run" failed ;;
esac

elapsed=$((SECONDS - START))
summary=$(printf '%s, ' "${phases[@]}")
echo "run-tests.sh: ${summary%, } (${elapsed} s: $((elapsed / 60)) min $((elapsed % 60)) s)"
exit "$FAILED"

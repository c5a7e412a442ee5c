#!/usr/bin/env bash
# Runs the whole test suite under load: ctest at twice the processor count,
# several rounds, while one busy loop per processor keeps every core busy.
# Reports the tests that failed or timed out in each round; exit code non-zero
# when any did. Uses the test build in build-test/ (made first when missing).
#
#   bash scripts/stress-tests.sh [rounds] [jobs]
#
# rounds defaults to 3, jobs to twice the processor count. Each round's ctest
# output is kept in build-test/stress/round-<n>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

ROUNDS=${1:-3}
CORES=$(nproc)
JOBS=${2:-$((2 * CORES))}
BUILD=build-test

if [ ! -f "$BUILD/CTestTestfile.cmake" ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVZ_SANITIZE=ON -DVZ_BUILD_TESTS=ON
  cmake --build "$BUILD" -j "$CORES"
fi

LOAD_PIDS=()
stop_load() {
  for pid in "${LOAD_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${LOAD_PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  LOAD_PIDS=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

for _ in $(seq "$CORES"); do
  (while :; do :; done) &
  LOAD_PIDS+=($!)
done
echo "load: ${#LOAD_PIDS[@]} busy loops; ctest -j $JOBS, $ROUNDS rounds"

LOGS="$BUILD/stress"
mkdir -p "$LOGS"
bad_rounds=0
summary=()
for round in $(seq "$ROUNDS"); do
  log="$LOGS/round-$round.log"
  start=$(date +%s)
  # ctest's own exit code only says that something failed; the list below does.
  (cd "$BUILD" && ctest -j "$JOBS" --timeout 300 --output-on-failure) >"$log" 2>&1 || true
  took=$(($(date +%s) - start))
  # The summary's lines: "	 12 - Suite.Name (Failed)" or "(Timeout)".
  mapfile -t failed < <(sed -n '/The following tests FAILED:/,$p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]\+ - \(.*\)$/\1/p')
  if ! grep -q "tests passed" "$log"; then
    failed+=("(ctest gave no summary: see $log)")
  fi
  line="round $round: ${#failed[@]} failed or timed out, ${took} s"
  echo "$line"
  summary+=("$line")
  for t in "${failed[@]}"; do
    echo "    $t"
    summary+=("    $t")
  done
  [ "${#failed[@]}" -eq 0 ] || bad_rounds=$((bad_rounds + 1))
done

echo
echo "== stress summary (ctest -j $JOBS, $CORES busy loops) =="
printf '%s\n' "${summary[@]}"
[ "$bad_rounds" -eq 0 ]

#!/usr/bin/env bash
# Builds the whole tree with clang in build-fuzz (libFuzzer's coverage, ASan,
# UBSan, warnings as errors: the program, the tests, the benchmarks, the
# tools and the fuzz targets; it is the project's clang build), makes the
# targets' seed corpora with the sample-export generator and runs every
# target for a while:
#   scripts/fuzz.sh [seconds per target] [targets run side by side]
# The defaults are 5 s and one at a time; scripts/run-tests.sh's smoke run is
# 5 s a target, four side by side (fuzz.sh 5 4). The build uses
# FUZZ_BUILD_JOBS jobs (default: every processor).
# Exit code 3 when the build fails, 1 when a target finds something; the input is kept in
# build-fuzz/findings/<target>/, the corpus grown in build-fuzz/corpus/<target>/
# (FUZZ_RUN_DIR=<folder> puts both elsewhere, for a long run beside the smoke
# run).
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-5}
PARALLEL=${2:-1}
BUILD=build-fuzz
RUN=${FUZZ_RUN_DIR:-$BUILD}
TARGETS=(frame_index recording_reader metadata_text string_cipher snapshot_cache day_index manifest
         multipart header_scanner audio_block archive_names)

export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVZ_FUZZ=ON -DVZ_BUILD_TESTS=ON -DVZ_BUILD_BENCH=ON \
  -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST > "$BUILD/configure.log" \
  || { cat "$BUILD/configure.log"; exit 3; }
# The test programs are built, not run: their tests run in the gcc build
# (PRE_TEST: no listing of their cases at build time).
cmake --build "$BUILD" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" || exit 3

rm -rf "$RUN/seeds"
# The generator's HEVC encoder (libx265) keeps allocations to the end.
ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen "$BUILD/fuzz/vz-fuzz-seeds" "$RUN/seeds"

# A smaller quarantine than ASan's default: the machine is shared.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:quarantine_size_mb=64"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

# Inputs of a few kilobytes: the line parsers find as much in them, faster.
max_len() {
  case $1 in
    recording_reader | audio_block | multipart) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

run_target() {
  local target=$1 rc=0
  mkdir -p "$RUN/corpus/$target" "$RUN/findings/$target"
  "$BUILD/fuzz/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=512 -max_len="$(max_len "$target")" -print_final_stats=1 \
    -artifact_prefix="$RUN/findings/$target/" \
    "$RUN/corpus/$target" "$RUN/seeds/$target" > "$RUN/findings/$target.log" 2>&1 || rc=$?
  echo "$rc" > "$RUN/findings/$target.rc"
}

for target in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do
    wait -n || true
  done
  run_target "$target" &
done
wait

failed=()
for target in "${TARGETS[@]}"; do
  [ "$(cat "$RUN/findings/$target.rc")" = 0 ] || failed+=("$target")
  stats=$(grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$RUN/findings/$target.log" |
    sed 's/^stat:://' | tr '\n' ' ')
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$RUN/findings/$target.log" | tail -1)
  echo "fuzz_$target: $cov $stats"
done
if [ "${#failed[@]}" -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "fuzz_$target found a fault (input in $RUN/findings/$target/):"
    grep -E 'ERROR|invariant broken|SUMMARY' "$RUN/findings/$target.log" | head -5
  done
  exit 1
fi

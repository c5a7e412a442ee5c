#!/usr/bin/env bash
# Builds the benchmarks in a release tree (build-rel, no tests), runs every
# one of them to its end and prints one table of their figures:
#   scripts/run-benchmarks.sh [--quick] [name...]
# Each benchmark prints its figures beside its reference run, and one line
#   RESULT <bench> <figure> <ours> <reference> <ratio> <min>-<max> [threads=<ours>/<reference>]
# a figure, gathered here (ratio = ours / reference in the figure's unit;
# threads where the two sides run on different numbers of threads, whose
# ratio moves with the load). The table gives each row the 1-minute load
# average before and after its benchmark.
# The README's figures come from a full run; --quick runs fewer rounds on
# smaller inputs, to see that everything runs. Names (integrity, decode ...)
# run only those. The benchmarks that draw on a screen run under Xvfb when
# no display is set, the others on the offscreen platform. A benchmark that
# cannot run says why and the others still run; the exit code is non-zero
# when one failed. Every output is kept in build-rel/bench-logs/.
set -uo pipefail
cd "$(dirname "$0")/.."
QUICK=0
ONLY=()
for arg in "$@"; do
  case $arg in
    --quick) QUICK=1 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) ONLY+=("$arg") ;;
  esac
done
BUILD=build-rel
LOGS="$BUILD/bench-logs"
# One benchmark may take this long before it is stopped (seconds).
LIMIT=${BENCH_TIME_LIMIT:-3600}

bash scripts/install-deps.sh || exit 1
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_TESTS=OFF -DVZ_BUILD_BENCH=ON || exit 1
cmake --build "$BUILD" -j "$(nproc)" || exit 1

# The arguments of a benchmark: the full run's (the README's), or the quick one's.
arguments() {
  if [ "$QUICK" = 1 ]; then
    case $1 in
      integrity | decode | snapshot | dayopen | catalogue) echo "--runs 2" ;;
      firstpicture) echo "--runs 5" ;;
      encode | playback) echo "--runs 1" ;;
      export) echo "--minutes 1 --runs 1" ;;
      pacing) echo "--runs 1 --frames 200" ;;
      timeline) echo "--rounds 2 --steps 60" ;;
      dewarp) echo "--rounds 3 --frames 100" ;;
      window) echo "--runs 1 --seconds 5" ;;
    esac
  else
    case $1 in
      export) echo "--minutes 2 --runs 3" ;;
    esac
  fi
}

# Benchmarks whose figures are those of a window on a screen.
needs_display() {
  case $1 in
    timeline | pacing) return 0 ;;
    window) return 0 ;;
    *) return 1 ;;
  esac
}

run_one() {
  local name=$1 program=$2 log=$3
  # shellcheck disable=SC2046 # the arguments are words
  local command=(timeout --kill-after=30 "$LIMIT" "$program" $(arguments "$name"))
  if needs_display "$name" && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if command -v xvfb-run > /dev/null; then
      command=(xvfb-run -a -s "-screen 0 1920x1080x24" "${command[@]}")
    else
      echo "no display and no xvfb-run: bench_$name runs without a screen" | tee -a "$log"
    fi
  fi
  needs_display "$name" || command=(env QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "${command[@]}")
  "${command[@]}" 2>&1 | tee -a "$log"
  return "${PIPESTATUS[0]}"
}

mkdir -p "$LOGS"
START_LOAD=$(cut -d' ' -f1-3 /proc/loadavg)
START=$SECONDS
failed=()
notes=()
# The table's rows: each RESULT line with its threads and its load.
ROWS="$LOGS/table.txt"
: > "$ROWS"
for program in "$BUILD"/bench/bench_*; do
  # Only the programs: CMake's bench_*_autogen folders lie beside them.
  [ -f "$program" ] && [ -x "$program" ] || continue
  name=$(basename "$program")
  name=${name#bench_}
  if [ "${#ONLY[@]}" -gt 0 ] && [[ " ${ONLY[*]} " != *" $name "* ]]; then
    continue
  fi
  log="$LOGS/$name.log"
  : > "$log"
  echo "== bench_$name $(arguments "$name")"
  began=$SECONDS
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  run_one "$name" "$program" "$log"
  rc=$?
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  took=$((SECONDS - began))
  grep '^RESULT ' "$log" | awk -v load="$load_before-$load_after" \
    '{ threads = $8 ~ /^threads=/ ? substr($8, 9) : "same"; print $2, $3, $4, $5, $6, $7, threads, load }' >> "$ROWS"
  if [ "$rc" -ne 0 ]; then
    why=$(grep -v '^RESULT ' "$log" | tail -1)
    [ "$rc" -eq 124 ] && why="stopped after ${LIMIT} s"
    failed+=("bench_$name")
    notes+=("bench_$name failed (exit $rc after ${took} s): ${why:-no output}")
  elif ! grep -q '^RESULT ' "$log"; then
    notes+=("bench_$name gave no figures: $(tail -1 "$log")")
  else
    notes+=("bench_$name ran in ${took} s")
  fi
done

echo
echo "Benchmarks ($([ "$QUICK" = 1 ] && echo quick || echo full) run, $((SECONDS - START)) s," \
  "load average $START_LOAD at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end)"
echo "ratio = ours / reference in the figure's unit (ms, s: lower is faster; fps: higher is faster);" \
  "spread = min-max of the ratio over the runs; threads = ours/reference where they differ (the ratio" \
  "moves with the load); load = 1-minute load average before-after the benchmark"
{
  echo "benchmark figure ours reference ratio spread threads load"
  cat "$ROWS"
} | awk '{ for (i = 1; i <= NF; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) }
           if (NF > columns) columns = NF }
         END { for (r = 1; r <= NR; ++r) { line = ""
                 for (i = 1; i <= columns; ++i) line = line sprintf("%-*s  ", width[i], cell[r, i])
                 sub(/ +$/, "", line); print line } }'
echo
for note in "${notes[@]}"; do
  echo "$note"
done
[ "${#failed[@]}" -eq 0 ]

#!/usr/bin/env bash
# What a fresh clone costs: clones HEAD into an empty folder, installs (timed
# apart), then runs scripts/test there and prints each stage's wall and CPU
# seconds, the peak memory of one compiler process and the slowest
# translation units.  Pin it to check a small machine:
#   taskset -c 0,1 bench/build_cost.sh 2
# JOBS (default nproc) is the build's job count; the tests use nproc as always.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${1:-$(nproc)}"
SRC="$PWD"
WORK="${TIDE_BUILD_COST_DIR:-$(mktemp -d /tmp/tide-build-cost.XXXXXX)}"
echo "[build-cost] clone in $WORK, $JOBS jobs, nproc $(nproc)"
git clone -q "$SRC" "$WORK/src"
cd "$WORK/src"
TIMINGS="$WORK/stages.txt"
COMPILES="$WORK/compiles.txt"
: >"$TIMINGS"; : >"$COMPILES"
bench/build_cost/stage_time.py "$TIMINGS" installs -- scripts/setup >/dev/null
export CMAKE_C_COMPILER_LAUNCHER="$PWD/bench/build_cost/compile_probe.py"
export CMAKE_CXX_COMPILER_LAUNCHER="$PWD/bench/build_cost/compile_probe.py"
export TIDE_COMPILE_LOG="$COMPILES" CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" TIDE_FUZZ_JOBS="$JOBS"
status=0
TIDE_SKIP_SETUP=1 TIDE_TIMINGS="$TIMINGS" bench/build_cost/stage_time.py "$TIMINGS" total -- scripts/test \
  >"$WORK/test.log" 2>&1 || status=$?

echo "[build-cost] stage, wall s, CPU s (user + sys)"
column -t "$TIMINGS"
echo "[build-cost] compiles: $(wc -l <"$COMPILES"), peak of one compiler process: $(sort -n "$COMPILES" | tail -1 | awk '{printf "%.0f MiB (%s)", $1/1024, $3}')"
echo "[build-cost] processes above 1 GiB: $(awk '$1 > 1048576' "$COMPILES" | wc -l)"
echo "[build-cost] compile CPU s in all: $(awk '{s += $4} END {printf "%.0f", s}' "$COMPILES")"
echo "[build-cost] slowest translation units (CPU s, wall s, MiB, output):"
sort -k4 -n -r "$COMPILES" | head -10 | awk '{printf "  %6.1f %6.1f %6.0f %s\n", $4, $2, $1/1024, $3}'
echo "[build-cost] test log: $WORK/test.log (exit $status)"
exit $status

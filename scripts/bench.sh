#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmarks: every measured goal in one run, each ratio measured side by side in this run, and
# at the end one table of them all. Builds an optimised tree in build/bench and runs, in turn:
#   bench/filter-bench.sh      the filter against its call-matched floor (instructions, speed)
#   bench/tool-bench.sh        convert --to text / html / rtf against the floor, 256 MiB
#   bench/scale-bench.sh       the timeline of one 256 MiB archive (rate, peak memory), batch -j
#   bench/case-floor-bench.sh  index and search against SQLite's own, timeline against batch,
#                              at 1 M and 4 M messages
#   bench/carve-bench.sh       carve -j 1 against the floor, a 1 GiB image, and its hard inputs
# About five minutes on the 15-thread machine these figures come from (see bench/README.md).
# Arguments go to the filter's benchmark binary (for example --benchmark_filter=plain). The
# environment of each script sizes it (TOOL_BENCH_SIZES, SCALE_BENCH_SIZES, CASE_FLOOR_MESSAGES,
# CARVE_BENCH_MIB, ...); the defaults here are the sizes of the table.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs);" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
started=$(date +%s)
scripts/ensure-packages.sh @benchmarks
cmake --preset bench >/dev/null
cmake --build build/bench --target imfilter_bench imfilter_bench_count imarchive
BENCH_TABLE=$(mktemp)
export BENCH_TABLE
trap 'rm -f "$BENCH_TABLE"' EXIT
IMFILTER_BENCH_ARGS="$*" bench/filter-bench.sh build/bench
echo
TOOL_BENCH_SIZES=${TOOL_BENCH_SIZES:-256} TOOL_BENCH_FORMATS=${TOOL_BENCH_FORMATS:-text html rtf} \
  bench/tool-bench.sh
echo
SCALE_BENCH_SIZES=${SCALE_BENCH_SIZES:-256} bench/scale-bench.sh
echo
bench/case-floor-bench.sh
echo
# The carve at the size of bench/carve-bench.sh's own runs: a part of its cost does not grow
# with the image (bench/README.md), so a smaller one gives another ratio.
CARVE_BENCH_MIB=${CARVE_BENCH_MIB:-1024} CARVE_BENCH_TREE=build/bench CARVE_BENCH_JOBS=1 \
  bench/carve-bench.sh
echo
echo "every goal of this run ($(( ($(date +%s) - started) / 60 )) minutes; load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the end):"
# shellcheck source=bench/table-row.sh
source bench/table-row.sh
BENCH_TABLE="" table_row what measured goal ""
while IFS=$'\t' read -r what measured goal verdict; do
  BENCH_TABLE="" table_row "$what" "$measured" "$goal" "$verdict"
done <"$BENCH_TABLE"

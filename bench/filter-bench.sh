#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The filter against the call-matched floor, in one run: throughput (imfilter_bench, five
# repetitions interleaved, medians) and instructions (bench/instructions.sh: perf where the
# machine has counters, callgrind otherwise) for each kind of archive, then one table of both
# ratios beside their goals. Builds an optimised tree in build/bench (the bench preset) unless
# TREE is given.
#
# Usage: bench/filter-bench.sh [TREE]       arguments for imfilter_bench in IMFILTER_BENCH_ARGS
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/bench}
instruction_goal=1.25
speed_goal=0.7
scripts/ensure-packages.sh @benchmarks
if [ -z "${1:-}" ]; then
  cmake --preset bench >/dev/null
  cmake --build "$tree" --target imfilter_bench imfilter_bench_count >/dev/null
fi
work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs);" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
# shellcheck disable=SC2086
"$tree/bench/imfilter_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true ${IMFILTER_BENCH_ARGS:-} | tee "$work_dir/speed"
echo
bench/instructions.sh "$tree/bench/imfilter_bench_count" | tee "$work_dir/instructions"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "the filter over the call-matched floor, side by side (goals: instructions <=" \
  "$instruction_goal, speed >= $speed_goal)"
printf '%-8s %14s %6s %14s %6s\n' archive instructions "" speed ""
all_instructions=""
all_speeds=""
for archive in plain dense tiny; do
  # The summary lines: "archive filter floor ratio ..." and "archive calls/byte ... ratio ...".
  speed=$(awk -v a="$archive" '$1 == a && NF >= 4 && $4 ~ /^[0-9.]+$/ {r = $4} END {print r}' \
    "$work_dir/speed")
  instructions=$(awk -v a="$archive" '$1 == a && NF >= 6 {r = $6} END {print r}' \
    "$work_dir/instructions")
  awk -v a="$archive" -v i="${instructions:-0}" -v s="${speed:-0}" -v gi="$instruction_goal" \
    -v gs="$speed_goal" 'BEGIN {
      printf "%-8s %14.2f %6s %14.2f %6s\n", a, i, ((i > 0 && i <= gi) ? "met" : "MISSED"), s,
             (s >= gs ? "met" : "MISSED")
    }'
  all_instructions+="${all_instructions:+ }${instructions:-0}"
  all_speeds+="${all_speeds:+ }${speed:-0}"
done

# shellcheck source=bench/table-row.sh
source bench/table-row.sh
# One row for each ratio: the three archives' values, met when all three meet the goal.
summary_row() {
  local what=$1 values=$2 side=$3 goal=$4
  read -r shown verdict < <(awk -v v="$values" -v side="$side" -v g="$goal" 'BEGIN {
    n = split(v, r, " "); ok = 1; shown = ""
    for (i = 1; i <= n; ++i) {
      shown = shown (i > 1 ? "/" : "") sprintf("%.2f", r[i])
      if (side == "<=" ? !(r[i] > 0 && r[i] <= g) : !(r[i] >= g)) ok = 0
    }
    print shown, (ok ? "met" : "MISSED") }')
  table_row "$what" "${shown//\// / }" "$side $goal each" "$verdict"
}
echo
summary_row "filter instructions over the call-matched floor, plain / dense / tiny" \
  "$all_instructions" "<=" "$instruction_goal"
summary_row "filter speed over the call-matched floor, plain / dense / tiny" "$all_speeds" ">=" \
  "$speed_goal"

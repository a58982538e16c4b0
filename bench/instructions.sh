#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions per byte, the filter against the floor, counted by callgrind over the same
# generated archives that the throughput benchmarks use. Only the measured run is counted
# (the archive's generation is not): the filter from VwAllocProc to VwFreeProc, the floor's
# loop, and in both the counting host's routines.
#
# Usage: bench/instructions.sh [DRIVER]   (DRIVER: the imfilter_bench_count binary; by default
#                                          the one scripts/bench.sh builds)
set -euo pipefail
cd "$(dirname "$0")/.."
driver=${1:-build/bench/bench/imfilter_bench_count}
# The per-byte instruction counts of the filter may be at most this multiple of the floor's,
# on every kind of archive.
target=1.25
scripts/ensure-packages.sh @benchmarks
work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

# Prints "bytes body_bytes instructions" for one archive and one piece of work.
count() {
  local out=$work_dir/$1.$2
  local facts
  if ! facts=$(valgrind --tool=callgrind --toggle-collect=imfilter_bench_measured_run \
    --callgrind-out-file="$out" "$driver" "$1" "$2" 2>"$out.log"); then
    echo "callgrind failed on $1 $2:" >&2
    tail -n 5 "$out.log" >&2
    return 1
  fi
  local bytes=${facts#*bytes=}; bytes=${bytes%% *}
  local body=${facts#*body_bytes=}; body=${body%% *}
  local instructions
  instructions=$(awk '/^summary:/ {print $2}' "$out")
  echo "$bytes $body $instructions"
}

echo "instructions per byte (callgrind), filter against floor on the same archive"
printf '%-8s %12s %12s %12s %8s %11s\n' archive "filter/byte" "floor/byte" "filter/body" ratio "body ratio"
for archive in plain dense tiny; do
  filter_counts=$(count "$archive" filter)
  floor_counts=$(count "$archive" floor)
  read -r bytes body filter <<<"$filter_counts"
  read -r _ _ floor <<<"$floor_counts"
  awk -v a="$archive" -v n="$bytes" -v b="$body" -v f="$filter" -v g="$floor" -v t="$target" '
    BEGIN {
      ratio = f / g
      body_ratio = (f / b) / (g / n)
      line = sprintf("%-8s %12.2f %12.2f %12.2f %8.2f %11.2f", a, f / n, g / n, f / b, ratio,
                     body_ratio)
      line = line sprintf("   target %.2f %s", t, ratio <= t ? "met" : "MISSED")
      print line
    }'
done
echo "(filter/byte, floor/byte: per archive byte; filter/body: the filter's count per message body"
echo " byte; ratio: filter / floor on the whole archive; body ratio: filter/body / floor/byte)"

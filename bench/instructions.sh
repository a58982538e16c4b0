#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Instructions, the filter against the call-matched floor, over the same generated archives
# that the throughput benchmarks use. Only the measured run is counted, not the archive's
# generation nor the filter's first run that gives the floor its number of calls: with perf
# where the machine has instruction counters (the whole process, less a run that does only
# that setup), with callgrind otherwise (only inside the measured run). Both count the
# filter from VwAllocProc to VwFreeProc, the floor's loops, and in both the counting host's
# routines.
#
# Usage: bench/instructions.sh [DRIVER]   (DRIVER: the imfilter_bench_count binary; by default
#                                          the one scripts/bench.sh builds)
# IMFILTER_COUNTER=callgrind or perf chooses the counter instead of the machine.
set -euo pipefail
cd "$(dirname "$0")/.."
driver=${1:-build/bench/bench/imfilter_bench_count}
# The filter's instructions may be at most this multiple of the floor's, on every kind of
# archive.
target=1.25
scripts/ensure-packages.sh @benchmarks
work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

counter=${IMFILTER_COUNTER:-}
if [ -z "$counter" ]; then
  counter=callgrind
  if perf stat -x, -e instructions:u true 2>&1 >/dev/null | grep -q '^[0-9]'; then
    counter=perf
  fi
fi

# The user-space instructions of one whole run of the driver, under perf.
perf_count() {
  perf stat -x, -e instructions:u -o "$work_dir/perf.$1.$2" "$driver" "$1" "$2" >/dev/null
  awk -F, '/instructions/ {print $1; exit}' "$work_dir/perf.$1.$2"
}

# Prints "bytes body_bytes characters instructions" for one archive and one piece of work.
count() {
  local out=$work_dir/$1.$2
  local facts
  if [ "$counter" = perf ]; then
    facts=$("$driver" "$1" "$2")
    local whole setup
    whole=$(perf_count "$1" "$2")
    setup=$(perf_count "$1" none)
    instructions=$((whole - setup))
  else
    if ! facts=$(valgrind --tool=callgrind --toggle-collect=imfilter_bench_measured_run \
      --callgrind-out-file="$out" "$driver" "$1" "$2" 2>"$out.log"); then
      echo "callgrind failed on $1 $2:" >&2
      tail -n 5 "$out.log" >&2
      return 1
    fi
    instructions=$(awk '/^summary:/ {print $2}' "$out")
  fi
  local bytes=${facts#*bytes=}; bytes=${bytes%% *}
  local body=${facts#*body_bytes=}; body=${body%% *}
  local characters=${facts#*characters=}; characters=${characters%% *}
  echo "$bytes $body $characters $instructions"
}

echo "instructions ($counter), the filter against the call-matched floor on the same archive"
printf '%-8s %10s %12s %12s %12s %8s\n' archive "calls/byte" "filter/byte" "floor/byte" \
  "filter/char" ratio
for archive in plain dense tiny; do
  filter_counts=$(count "$archive" filter)
  floor_counts=$(count "$archive" floor)
  read -r bytes _ characters filter <<<"$filter_counts"
  read -r _ _ _ floor <<<"$floor_counts"
  awk -v a="$archive" -v n="$bytes" -v c="$characters" -v f="$filter" -v g="$floor" \
    -v t="$target" '
    BEGIN {
      calls = c > n ? c : n
      ratio = f / g
      line = sprintf("%-8s %10.2f %12.2f %12.2f %12.2f %8.2f", a, calls / n, f / n, g / n, f / c,
                     ratio)
      print line sprintf("   target %.2f %s", t, ratio <= t ? "met" : "MISSED")
    }'
done
echo "(calls/byte: the floor's calls of routine 1 per archive byte, one per byte or one per"
echo " character of the document where it has more; filter/byte, floor/byte: instructions per"
echo " archive byte; filter/char: the filter's per character of its document; ratio: filter /"
echo " floor on the whole archive)"

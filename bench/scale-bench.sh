#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The timeline and the batch at scale: `imarchive timeline ARCHIVE --to jsonl` over generated
# plain archives of several sizes (peak memory from GNU time -v, and the rate against the
# floor on the same file), then `imarchive batch` over a profile of 32 archives of 8 MiB with
# -j 1 and -j 8 (the speed-up of the second over the first). Every archive is read once into
# the page cache first; each command runs the given number of times and the fastest run
# counts (peak memory: the largest). Prints the machine's load before and after, since the
# batch's scaling depends on how many cores are free.
#
# Targets: timeline peak memory under 64 MiB at every size, the timeline at least 0.4 of the
# floor's rate, batch -j 8 at least 6.5 times as fast as -j 1 (on an idle machine).
#
# Usage: bench/scale-bench.sh [IMARCHIVE]   (default: the imarchive of build/bench, built here)
# Environment: SCALE_BENCH_SIZES (MiB, default "16 64 256"), SCALE_BENCH_ARCHIVES (default 32),
# SCALE_BENCH_ARCHIVE_MIB (default 8), SCALE_BENCH_RUNS (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks
tree=build/bench
imarchive=${1:-$tree/tools/imarchive/imarchive}
sizes=${SCALE_BENCH_SIZES:-16 64 256}
archive_count=${SCALE_BENCH_ARCHIVES:-32}
archive_mib=${SCALE_BENCH_ARCHIVE_MIB:-8}
runs=${SCALE_BENCH_RUNS:-3}
floor_runs=10
user=benchmark_user
timeline_peak_target_mib=64
timeline_floor_target=0.4
batch_jobs=8
batch_target=6.5

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
targets=(imfilter_bench_archive imfilter_bench_floor)
[ -n "${1:-}" ] || targets+=(imarchive)
cmake --build "$tree" --target "${targets[@]}" >/dev/null

work_dir=$(mktemp -d)
trap 'rm -rf "$work_dir"' EXIT

# Prints "seconds peak_kib" of the fastest of $runs runs of the command given; $output (a file
# or folder the command writes) is removed after every run.
output=""
measure() {
  local best="" peak=0 start stop seconds kib log=$work_dir/time.log
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    if ! /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1; then
      # Exit status 3 is a completed run that found anomalies: still a measurement.
      if ! grep -q "Exit status: 3" "$log"; then
        echo "failed: $*" >&2
        return 1
      fi
    fi
    stop=$(date +%s%N)
    [ -z "$output" ] || rm -rf "$output"
    seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=$seconds
    fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak"
}

verdict() {
  awk -v a="$1" -v b="$2" -v side="$3" \
    'BEGIN { ok = side == ">=" ? a >= b : a < b; print ok ? "met" : "MISSED" }'
}

echo "cores: $(nproc); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "timeline --to jsonl over one plain archive; fastest of $runs runs"
printf '%-6s %9s %9s %9s %9s\n' MiB seconds "MB/s" "of floor" "peak MiB"
summary=()
for size in $sizes; do
  dir=$work_dir/profile/Archive/Messages/partner
  mkdir -p "$dir"
  archive=$dir/20070315-$user.dat
  "$tree/bench/imfilter_bench_archive" plain "$size" "$archive"
  cat "$archive" >/dev/null
  bytes=$(stat -c %s "$archive")
  floor=$("$tree/bench/imfilter_bench_floor" "$archive" "$user" "$floor_runs")
  floor=${floor#*seconds=}
  output=$work_dir/timeline.jsonl
  read -r seconds peak < <(measure "$imarchive" timeline "$archive" --to jsonl -o "$output")
  read -r rate share peak_mib < <(awk -v n="$bytes" -v s="$seconds" -v f="$floor" -v p="$peak" \
    'BEGIN {printf "%.1f %.3f %.1f\n", n / s / 1e6, f / s, p / 1024}')
  printf '%-6s %9.3f %9s %9s %9s\n' "$size" "$seconds" "$rate" "$share" "$peak_mib"
  line="timeline $size MiB: peak $peak_mib MiB under $timeline_peak_target_mib MiB"
  line+=" $(verdict "$peak_mib" "$timeline_peak_target_mib" "<"); $share of the floor, at least"
  line+=" $timeline_floor_target $(verdict "$share" "$timeline_floor_target" ">=")"
  summary+=("$line")
  timeline_row=("timeline --to jsonl, $size MiB archive" "$share of the floor, $peak_mib MiB peak"
    ">= $timeline_floor_target, < $timeline_peak_target_mib MiB")
  if [ "$(verdict "$share" "$timeline_floor_target" ">=")" = met ] &&
    [ "$(verdict "$peak_mib" "$timeline_peak_target_mib" "<")" = met ]; then
    timeline_row+=(met)
  else
    timeline_row+=(MISSED)
  fi
  rm -rf "$work_dir/profile"
done

echo
echo "batch over $archive_count plain archives of $archive_mib MiB; fastest of $runs runs"
profile=$work_dir/profile
for i in $(seq "$archive_count"); do
  dir=$profile/Archive/Messages/partner$i
  mkdir -p "$dir"
  "$tree/bench/imfilter_bench_archive" plain "$archive_mib" "$dir/20070315-$user.dat"
done
cat "$profile"/Archive/Messages/*/*.dat >/dev/null
output=$work_dir/batch
read -r one _ < <(measure "$imarchive" batch "$profile" -o "$output" --to text -j 1 --quiet)
read -r many _ < <(measure "$imarchive" batch "$profile" -o "$output" --to text \
  -j "$batch_jobs" --quiet)
speedup=$(awk -v a="$one" -v b="$many" 'BEGIN {printf "%.2f", a / b}')
printf '%-8s %9s\n' jobs seconds
printf '%-8s %9.3f\n' 1 "$one" "$batch_jobs" "$many"
echo "speed-up: $speedup"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
summary+=("batch -j $batch_jobs: $speedup times -j 1, at least $batch_target $(verdict \
  "$speedup" "$batch_target" ">=") (on an idle machine)")
echo
echo "targets:"
for line in "${summary[@]}"; do echo "  $line"; done
# The largest size's timeline is a row of the table of scripts/bench.sh.
# shellcheck source=bench/table-row.sh
source bench/table-row.sh
table_row "${timeline_row[@]}"

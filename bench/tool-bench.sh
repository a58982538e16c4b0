#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The command-line tool against the disk and against the floor: `imarchive convert ARCHIVE
# --to text|html|rtf|trace -o FILE` over a generated archive of 256 MiB and of 1 GiB, beside
# `cat ARCHIVE > /dev/null` and the floor (imfilter_bench_floor: the archive's bytes in memory,
# each XORed with the cycling key and handed to a counting routine through an opaque pointer)
# on the same file. Prints wall time, throughput, the rate as a share of the floor's and of
# cat's, and peak memory (GNU time -v). The archive is read once before the runs, so that
# every run reads it from the page cache; each command runs three times and the fastest run
# counts (peak memory: the largest of the three). The conversions write a real file beside the
# archive, removed after each run.
#
# Targets: at least 0.6 of the floor's rate for text, 0.5 for html, 0.4 for rtf and 0.1 for
# trace, and every conversion under 16 MiB of peak memory whatever the archive's size.
#
# Usage: bench/tool-bench.sh [IMARCHIVE]   (default: the imarchive of the optimised tree in
#                                           build/bench, which this script builds)
# Environment: TOOL_BENCH_SIZES (MiB, default "256 1024"), TOOL_BENCH_KIND (plain, dense or
# tiny; default plain), TOOL_BENCH_DIR (where the archive is written; default a temporary
# directory, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks
tree=build/bench
imarchive=${1:-$tree/tools/imarchive/imarchive}
sizes=${TOOL_BENCH_SIZES:-256 1024}
kind=${TOOL_BENCH_KIND:-plain}
runs=3
# The floor is cheap and the machine may be shared: it gets more tries at its best time.
floor_runs=10
# The local user id the generated archives are scrambled with; the file name carries it.
user=benchmark_user
formats=${TOOL_BENCH_FORMATS:-text html rtf trace}
peak_target_mib=16

# The share of the floor's rate each conversion must reach.
floor_target() {
  case $1 in
    text) echo 0.6 ;;
    html) echo 0.5 ;;
    rtf) echo 0.4 ;;
    trace) echo 0.1 ;;
  esac
}

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
targets=(imfilter_bench_archive imfilter_bench_floor)
[ -n "${1:-}" ] || targets+=(imarchive)
cmake --build "$tree" --target "${targets[@]}" >/dev/null
if [ ! -f "$imarchive" ] || [ ! -x "$imarchive" ]; then
  echo "no imarchive at $imarchive" >&2
  exit 1
fi

work_dir=${TOOL_BENCH_DIR:-}
if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d)
  trap 'rm -rf "$work_dir"' EXIT
fi
# The tool takes the local user's id, the partner and the date from the path, as the host does.
archive_dir=$work_dir/Messages/some_partner
mkdir -p "$archive_dir"
archive=$archive_dir/20070315-$user.dat
output=$work_dir/converted

# Prints "seconds peak_kib" of the fastest of $runs runs of the command given: wall time
# measured around the run in nanoseconds (GNU time reports only hundredths), peak memory
# from GNU time -v. The output file is removed after every run.
measure() {
  local best="" peak=0 start stop seconds kib log=$work_dir/time.log
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    local code=0
    /usr/bin/time -v -o "$log" "$@" >/dev/null 2>"$work_dir/stderr.log" || code=$?
    # The generated archive's records run over several days: it converts with anomalies (3).
    if [ "$code" -ne 0 ] && [ "$code" -ne 3 ]; then
      cat "$work_dir/stderr.log" >&2
      echo "failed: $*" >&2
      return 1
    fi
    stop=$(date +%s%N)
    rm -f "$output"
    seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=$seconds
    fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak"
}

# The floor's own timing of its loop over the file in memory (reading the file is not counted).
measure_floor() {
  local facts
  facts=$("$tree/bench/imfilter_bench_floor" "$archive" "$user" "$floor_runs")
  facts=${facts#*seconds=}
  echo "${facts%% *}"
}

# One line of the table; "-" for a peak that was not measured.
report() {
  awk -v z="$size" -v c="$1" -v s="$2" -v p="$3" -v n="$bytes" -v floor="$floor_seconds" \
    -v cat="$cat_seconds" 'BEGIN {
      rate = n / s / 1e6
      peak = p == "-" ? "-" : sprintf("%.1f", p / 1024)
      printf "%-6s %-26s %9.3f %9.1f %9.3f %9.3f %9s\n", z, c, s, rate, floor / s, cat / s, peak }'
}

# "met" or "MISSED" for one target: whether $1 reaches $2 from the side $3 (">=" or "<").
verdict() {
  awk -v a="$1" -v b="$2" -v side="$3" \
    'BEGIN { ok = side == ">=" ? a >= b : a < b; print ok ? "met" : "MISSED" }'
}

echo "archive: $kind; fastest of $runs runs; the archive in the page cache"
printf '%-6s %-26s %9s %9s %9s %9s %9s\n' MiB command seconds "MB/s" "of floor" "of cat" \
  "peak MiB"
summary=()
declare -A share_of=()
for size in $sizes; do
  "$tree/bench/imfilter_bench_archive" "$kind" "$size" "$archive"
  bytes=$(stat -c %s "$archive")
  cat "$archive" >/dev/null  # into the page cache
  floor_seconds=$(measure_floor)
  read -r cat_seconds cat_peak < <(measure cat "$archive")
  report "floor (archive in memory)" "$floor_seconds" "-"
  report "cat > /dev/null" "$cat_seconds" "$cat_peak"
  for format in $formats; do
    read -r seconds peak < <(measure "$imarchive" convert "$archive" --to "$format" -o "$output")
    report "imarchive --to $format" "$seconds" "$peak"
    share=$(awk -v f="$floor_seconds" -v s="$seconds" 'BEGIN {printf "%.3f", f / s}')
    share_of[$format]=$(awk -v r="$share" 'BEGIN {printf "%.2f", r}')
    peak_mib=$(awk -v p="$peak" 'BEGIN {printf "%.1f", p / 1024}')
    line="$size MiB, $format: peak $peak_mib MiB under $peak_target_mib MiB"
    line+=" $(verdict "$peak_mib" "$peak_target_mib" "<")"
    target=$(floor_target "$format")
    line+="; $share of the floor, at least $target $(verdict "$share" "$target" ">=")"
    summary+=("$line")
  done
  rm -f "$archive"
done
echo
echo "targets (a share of the floor's rate for each format; peak memory under" \
  "$peak_target_mib MiB):"
printf '  %s\n' "${summary[@]}"

# One row for the last size: the shares of text, html and rtf, met when each meets its target.
# shellcheck source=bench/table-row.sh
source bench/table-row.sh
shares=""
goals=""
verdict=met
for format in text html rtf; do
  [ -n "${share_of[$format]:-}" ] || continue
  shares+="${shares:+ / }${share_of[$format]}"
  goals+="${goals:+ / }$(floor_target "$format")"
  [ "$(verdict "${share_of[$format]}" "$(floor_target "$format")" ">=")" = met ] || verdict=MISSED
done
[ -z "$shares" ] ||
  table_row "convert text / html / rtf over the floor, $size MiB archive" "$shares" \
    ">= $goals" "$verdict"

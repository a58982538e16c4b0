#!/usr/bin/env bash
# The command-line tool against cat: `imarchive convert ARCHIVE --to text|html -o FILE` over a
# generated archive of 256 MiB and of 1 GiB, against `cat ARCHIVE > /dev/null` on the same
# file, with wall time, throughput, the ratio to cat and peak memory (GNU time -v). The file
# is read once before the runs, so that every run reads it from the page cache; each
# command runs three times and the fastest run counts.
#
# Usage: bench/tool-bench.sh [IMARCHIVE]   (default: the imarchive that scripts/bench.sh's
#                                           tree builds, build/bench/tools/imarchive)
# Environment: TOOL_BENCH_SIZES (MiB, default "256 1024"), TOOL_BENCH_KIND (plain, dense or
# tiny; default plain), TOOL_BENCH_DIR (where the archive is written; default a temporary
# directory, removed afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh time
tree=build/bench
imarchive=${1:-$tree/tools/imarchive}
sizes=${TOOL_BENCH_SIZES:-256 1024}
kind=${TOOL_BENCH_KIND:-plain}
runs=3

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
cmake --build "$tree" --target imfilter_bench_archive >/dev/null
if [ ! -x "$imarchive" ]; then
  if [ ! -f tools/CMakeLists.txt ]; then
    echo "no imarchive: tools/ is not on this branch yet (or pass the binary)" >&2
    exit 1
  fi
  cmake --build "$tree" --target imarchive >/dev/null
fi

work_dir=${TOOL_BENCH_DIR:-}
if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d)
  trap 'rm -rf "$work_dir"' EXIT
fi
# The tool takes the local user's id, the partner and the date from the path, as the host does.
archive_dir=$work_dir/Messages/some_partner
mkdir -p "$archive_dir"
archive=$archive_dir/20070315-benchmark_user.dat

# Prints "seconds peak_kib" of the fastest of $runs runs of the command given: wall time
# measured around the run in nanoseconds (GNU time reports only hundredths), peak memory
# from GNU time -v.
measure() {
  local best="" peak=0 start stop seconds kib log=$work_dir/time.log
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    if ! /usr/bin/time -v -o "$log" "$@" >/dev/null; then
      echo "failed: $*" >&2
      return 1
    fi
    stop=$(date +%s%N)
    seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.4f", (b - a) / 1e9}')
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$log")
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN {exit !(a < b)}'; then
      best=$seconds
    fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak"
}

printf '%-6s %-28s %10s %10s %12s %12s\n' MiB command seconds "MB/s" "cat/command" "peak MiB"
for size in $sizes; do
  "$tree/bench/imfilter_bench_archive" "$kind" "$size" "$archive"
  bytes=$(stat -c %s "$archive")
  cat "$archive" >/dev/null  # into the page cache
  read -r cat_seconds cat_peak < <(measure cat "$archive")
  report() {
    awk -v z="$size" -v c="$1" -v s="$2" -v p="$3" -v n="$bytes" -v base="$cat_seconds" 'BEGIN {
      rate = s > 0 ? n / s / 1e6 : 0
      ratio = s > 0 ? base / s : 0
      printf "%-6s %-28s %10.3f %10.1f %12.3f %12.1f\n", z, c, s, rate, ratio, p / 1024 }'
  }
  report "cat > /dev/null" "$cat_seconds" "$cat_peak"
  for format in text html; do
    read -r seconds peak < <(measure "$imarchive" convert "$archive" --to "$format" -o /dev/null)
    report "imarchive --to $format" "$seconds" "$peak"
  done
  rm -f "$archive"
done

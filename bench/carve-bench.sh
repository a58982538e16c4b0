#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# imarchive carve measured (not a test) on a generated image (bench/carve-image.py: random
# bytes, zeros, text-like noise and fragments of 15 users cut at either end, some with a
# record's text overwritten), with no --user, so every run's id is recovered:
#
#   recall         records whose header survives with a row at their offset (goal >= 0.99)
#   phantom share  rows at no record's offset, of all rows (goal <= 0.01)
#   id recovery    fragments of >= 200 text bytes whose rows carry their user's id (>= 0.95)
#   scan rate      MB/s of the whole carve beside the floor's over the same bytes (the floor:
#                  every byte XORed with a cycling key, the file in memory, imfilter_bench_floor),
#                  the medians of runs of the two in turn
#   peak memory    of the carve (GNU time), which must not grow with the image
#
# Then the inputs that are hard for a carve (bench/carve-hard-image.py), each with and without
# --user at the same -j: one long run of small records from the first byte to the last, and a
# plausible false start every 16 bytes; their time per MiB is printed beside a random image's
# of the same size (goal: within a small factor of it) and their peak memory (goal: bounded by
# the jobs times the read window, whatever the image).
#
# Usage: bench/carve-bench.sh      CARVE_BENCH_MIB (default 1024) sizes the image;
#                                  CARVE_BENCH_DIR keeps the image and the rows (default a
#                                  temporary directory, removed afterwards); CARVE_BENCH_TREE
#                                  is the build tree to use (default build/bench, built here);
#                                  CARVE_BENCH_JOBS is carve's -j (default 1);
#                                  CARVE_BENCH_HARD_MIB sizes the hard inputs (default 256, 0
#                                  for none); CARVE_BENCH_IMARCHIVE is the imarchive to measure
#                                  (default the build tree's); CARVE_BENCH_REPEATS the runs
#                                  of the carve and of the floor, in turn (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks
tree=${CARVE_BENCH_TREE:-build/bench}
mib=${CARVE_BENCH_MIB:-1024}
jobs=${CARVE_BENCH_JOBS:-1}
if [ -z "${CARVE_BENCH_TREE:-}" ]; then
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
    -DIMFILTER_BENCH=ON >/dev/null
fi
cmake --build "$tree" --target imarchive imfilter_bench_floor >/dev/null
imarchive=${CARVE_BENCH_IMARCHIVE:-$tree/tools/imarchive/imarchive}
hard_mib=${CARVE_BENCH_HARD_MIB:-256}
work_dir=${CARVE_BENCH_DIR:-}
if [ -z "$work_dir" ]; then
  work_dir=$(mktemp -d)
  trap 'rm -rf "$work_dir"' EXIT
fi
mkdir -p "$work_dir"
image=$work_dir/image.raw
if [ ! -f "$image" ] || [ "$(stat -c %s "$image")" -ne $((mib * 1024 * 1024)) ]; then
  echo "generating a $mib MiB image" >&2
  python3 bench/carve-image.py "$image" "$work_dir/truth.json" "$mib"
fi
size=$(stat -c %s "$image")
# The carve and the floor side by side: CARVE_BENCH_REPEATS runs of each in turn (default 3),
# the median of each; the floor's one run each time (it reads the image into memory first and
# times only its loop). The image is read once beforehand, so that no run pays for its first
# reading from the disk or for the writing-back of an image just generated.
repeats=${CARVE_BENCH_REPEATS:-3}
cat "$image" >/dev/null
sync
# shellcheck source=bench/median.sh
source bench/median.sh
status=0
carve_times=""
floor_times=""
peak_kib=0
echo "load before the carve: $(cut -d' ' -f1-3 /proc/loadavg)"
for _ in $(seq "$repeats"); do
  /usr/bin/time -f '%e %M' -o "$work_dir/time" "$imarchive" carve "$image" -j "$jobs" -q \
    -o "$work_dir/rows.jsonl" \
    2>"$work_dir/carve.err" || status=$?
  read -r run_seconds run_kib <"$work_dir/time"
  carve_times+="$run_seconds "
  [ "$run_kib" -gt "$peak_kib" ] && peak_kib=$run_kib
  floor=$("$tree/bench/imfilter_bench_floor" "$image" alice42 1)
  floor_times+="${floor##*seconds=} "
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); carve runs: $carve_times s; floor runs: $floor_times s"
seconds=$(median "$carve_times")
floor_seconds=$(median "$floor_times")
python3 bench/carve-score.py "$work_dir/truth.json" "$work_dir/rows.jsonl"
awk -v j="$jobs" -v n="$size" -v s="$seconds" -v f="$floor_seconds" -v p="$peak_kib" -v rc="$status" 'BEGIN {
  printf "jobs=%d image_mib=%d carve_seconds=%.2f carve_mb_s=%.1f floor_mb_s=%.1f of_floor=%.3f peak_mib=%.1f exit=%d\n",
    j, n / 1048576, s, n / s / 1e6, n / f / 1e6, f / s, p / 1024, rc }'
echo "skipped runs named on standard error: $(wc -l <"$work_dir/carve.err")"
# shellcheck source=bench/table-row.sh
source bench/table-row.sh
# The goal of the scan rate at one thread, as a share of the floor's.
floor_goal=0.5
read -r of_floor carve_verdict < <(awk -v s="$seconds" -v f="$floor_seconds" -v g="$floor_goal" \
  'BEGIN {printf "%.2f %s\n", f / s, (f / s >= g ? "met" : "MISSED")}')
table_row "carve -j $jobs over the floor, $mib MiB image" "$of_floor" ">= $floor_goal" \
  "$carve_verdict"

[ "$hard_mib" -gt 0 ] || exit 0
# The fastest of three runs, and the largest peak of them: "seconds peak_kib exit".
measure() {
  local best="" peak=0 rc=0 seconds kib
  for _ in 1 2 3; do
    rc=0
    /usr/bin/time -f '%e %M' -o "$work_dir/time" "$imarchive" carve "$@" -j "$jobs" -q \
      -o /dev/null 2>/dev/null || rc=$?
    read -r seconds kib <"$work_dir/time"
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds
    fi
    [ "$kib" -gt "$peak" ] && peak=$kib
  done
  echo "$best $peak $rc"
}
for kind in random long-run false-starts; do
  hard=$work_dir/$kind.raw
  python3 bench/carve-hard-image.py "$hard" "$kind" "$hard_mib"
  for user in "" alice42; do
    read -r seconds peak_kib rc < <(measure "$hard" ${user:+--user "$user"})
    if [ "$kind" = random ] && [ -z "$user" ]; then random_seconds=$seconds; fi
    if [ "$kind" = random ] && [ -n "$user" ]; then random_user_seconds=$seconds; fi
    base=$random_seconds
    [ -n "$user" ] && base=$random_user_seconds
    awk -v k="$kind" -v u="${user:-none}" -v j="$jobs" -v m="$hard_mib" -v s="$seconds" \
      -v b="$base" -v p="$peak_kib" -v rc="$rc" 'BEGIN {
      printf "hard=%s user=%s jobs=%d image_mib=%d seconds=%.2f ms_per_mib=%.2f of_random=%.1f peak_mib=%.1f exit=%d\n",
        k, u, j, m, s, s * 1000 / m, s / (b > 0 ? b : 0.01), p / 1024, rc }'
  done
  rm -f "$hard"
done

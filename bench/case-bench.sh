#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The case index measured (not a test): how fast `imarchive index` reads a collection beside
# `imarchive convert --to text` on the same archives, how large the database grows per MiB of
# archive, peak memory, and how long `imarchive search` takes on a case of many messages.
#
#   1. Index rate: CASE_BENCH_MIB MiB (default 1024) of generated archives (the "plain" kind of
#      bench/bench_archives) spread over CASE_BENCH_ARCHIVES archives (default 128), one
#      partner each. convert --to text runs over every archive one after another; index runs
#      with -j 1 and with -j CASE_BENCH_JOBS (default 6). Wall time, MiB/s, the index's rate
#      as a share of convert's, peak memory (GNU time), and database bytes per archive MiB.
#      The three run CASE_BENCH_REPEATS times in turn (default 3): on a shared machine each
#      moves by a third from run to run, and not together, so the shares are given from the
#      median times. Goal: index at least a third of convert's rate.
#   3. From a disk image (part "image"): the same collection as part 1 placed in an ext4 image
#      (mke2fs -d, no mount), indexed from the folder and from the image with -j
#      CASE_BENCH_JOBS, CASE_BENCH_REPEATS times in turn: the image's time over the folder's.
#      The image costs its walk and one read of the whole medium for its SHA-256. Goal: close
#      to the folder's time plus that read.
#   2. Search latency: CASE_BENCH_MESSAGES messages (default 10000000) written by
#      bench/case-corpus.py (Zipf-distributed words) through make-samples, indexed, then each
#      query run CASE_BENCH_RUNS times (default 100) as a user runs it (a whole process, the
#      first 100 hits in time order, written to /dev/null): a word, a phrase, a prefix and a
#      word filtered by partner and dates, and the phrase with its context (-C 5). p50 and p99
#      per query. Goal: p50 under 50 ms, p99 under 200 ms.
#
# Usage: bench/case-bench.sh            Environment as above; CASE_BENCH_DIR keeps the data
#                                      (default a temporary directory, removed afterwards);
#                                      CASE_BENCH_PARTS="index search" chooses the parts.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks @disk-images
tree=build/bench
mib=${CASE_BENCH_MIB:-1024}
archives=${CASE_BENCH_ARCHIVES:-128}
jobs=${CASE_BENCH_JOBS:-6}
messages=${CASE_BENCH_MESSAGES:-10000000}
runs=${CASE_BENCH_RUNS:-100}
repeats=${CASE_BENCH_REPEATS:-3}
parts=${CASE_BENCH_PARTS:-index image search}
search_partners=128
hits=100
user=benchmark_user

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
cmake --build "$tree" --target imfilter_bench_archive imarchive make-samples >/dev/null
imarchive=$tree/tools/imarchive/imarchive

# shellcheck source=bench/work-folder.sh
source bench/work-folder.sh
work_folder "${CASE_BENCH_DIR:-}"
# shellcheck source=bench/profiles.sh
source bench/profiles.sh
echo "machine: $(nproc) threads; load before: $(uptime | sed 's/.*load average: //')"

# run NAME COMMAND...: wall seconds and peak KiB of one run, printed and kept in $seconds.
# Exit status 3 (read, with anomalies: the generated archives' records lie outside the day
# their names give) counts as success.
run() {
  local name=$1 start stop status=0
  shift
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.log" "$@" >/dev/null || status=$?
  stop=$(date +%s%N)
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    echo "$name failed with exit status $status" >&2
    exit 1
  fi
  seconds=$(echo "scale=3; ($stop - $start) / 1000000000" | bc)
  peak=$(tail -1 "$work/time.log")
  printf '%-28s %8.3f s  %8.1f MiB/s  peak %6d KiB\n' "$name" "$seconds" \
    "$(echo "scale=3; $total_mib / $seconds" | bc)" "$peak"
}

# The collection of part 1 (and 3) in $profile, its size in $total_bytes and $total_mib.
make_profile() {
  profile=$work/rate/profile
  plain_profile "$profile" "$mib" "$archives" "$user"
  total_bytes=$(find "$profile" -name '*.dat' -printf '%s\n' | awk '{s += $1} END {print s}')
  total_mib=$(echo "scale=3; $total_bytes / 1048576" | bc)
}
# shellcheck source=bench/median.sh
source bench/median.sh

if [[ " $parts " == *" index "* ]]; then
  make_profile
  echo "index rate: $archives archives, $total_bytes bytes ($total_mib MiB)"
  cat "$profile"/Archive/Messages/*/*.dat >/dev/null  # into the page cache
  convert_all() {
    for archive in "$1"/Archive/Messages/*/*.dat; do
      "$imarchive" convert "$archive" --to text -o "$2/converted.txt"
    done
  }
  export -f convert_all
  export imarchive
  # Each measure's times, one per repeat, in the order they ran.
  declare -A times=()
  for repeat in $(seq "$repeats"); do
    echo "repeat $repeat of $repeats"
    run "convert --to text (each)" bash -c 'convert_all "$0" "$1"' "$profile" "$work"
    times[convert]+="$seconds "
    for j in 1 "$jobs"; do
      rm -f "$work/rate.sqlite" "$work/rate.sqlite-wal" "$work/rate.sqlite-shm"
      run "index -j $j" "$imarchive" index "$profile" -o "$work/rate.sqlite" -j "$j" -q
      times[index$j]+="$seconds "
    done
  done
  convert_median=$(median "${times[convert]}")
  echo "median of $repeats: convert --to text $convert_median s"
  read -ra converts <<<"${times[convert]}"
  for j in 1 "$jobs"; do
    index_median=$(median "${times[index$j]}")
    read -ra indexes <<<"${times[index$j]}"
    shares=""
    for i in "${!converts[@]}"; do
      shares+=" $(echo "scale=3; ${converts[i]} / ${indexes[i]}" | bc)"
    done
    echo "  index -j $j $index_median s; rate as a share of convert's:" \
      "$(echo "scale=3; $convert_median / $index_median" | bc) (each repeat:$shares)"
  done
  db_bytes=$(stat -c %s "$work/rate.sqlite")
  echo "database: $db_bytes bytes, $(echo "scale=2; $db_bytes / $total_bytes" | bc) bytes per" \
    "archive byte ($(echo "scale=2; $db_bytes / 1048576 / $total_mib" | bc) MiB per MiB)"
fi

if [[ " $parts " == *" image "* ]]; then
  make_profile
  image=$work/profile.img
  if [ ! -f "$image" ]; then
    # The folder that holds the profile becomes the file system's root: the profile stands at
    # /profile in it. A quarter more than the archives, and room for the file system's own.
    /usr/sbin/mke2fs -q -t ext4 -d "$work/rate" "$image" \
      "$(( total_bytes * 5 / 4 / 1048576 + 32 ))M"
  fi
  image_mib=$(echo "scale=3; $(stat -c %s "$image") / 1048576" | bc)
  echo "from a disk image: the collection of part 1 in an ext4 image of $image_mib MiB"
  cat "$image" >/dev/null
  declare -A image_times=()
  for repeat in $(seq "$repeats"); do
    for source in folder image; do
      rm -f "$work/image.sqlite" "$work/image.sqlite-wal" "$work/image.sqlite-shm"
      given=$profile
      [ "$source" = image ] && given=$image
      run "index -j $jobs ($source)" "$imarchive" index "$given" -o "$work/image.sqlite" -j "$jobs" -q
      image_times[$source]+="$seconds "
    done
  done
  folder_median=$(median "${image_times[folder]}")
  image_median=$(median "${image_times[image]}")
  echo "median of $repeats: folder $folder_median s, image $image_median s; the image's time" \
    "over the folder's: $(echo "scale=3; $image_median / $folder_median" | bc)"
fi

# latency NAME ARGUMENTS...: p50 and p99 of $runs searches.
latency() {
  local name=$1 start stop
  shift
  : >"$work/latency.txt"
  "$imarchive" search "$case" "$@" --limit "$hits" -o /dev/null || true  # warm the cache
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$imarchive" search "$case" "$@" --limit "$hits" -o /dev/null || true
    stop=$(date +%s%N)
    echo $(( (stop - start) / 1000 )) >>"$work/latency.txt"
  done
  sort -n "$work/latency.txt" | awk -v name="$name" -v n="$runs" '
    { v[NR] = $1 }
    END { p50 = v[int((n - 1) * 0.50) + 1]; p99 = v[int((n - 1) * 0.99) + 1];
          printf "%-44s p50 %7.1f ms  p99 %7.1f ms\n", name, p50 / 1000, p99 / 1000 }'
  printf '  %s hits without --limit\n' \
    "$("$imarchive" search "$case" "$@" --to csv 2>/dev/null | tail -n +2 | wc -l)"
}

if [[ " $parts " == *" search "* ]]; then
  corpus=$work/search
  case=$corpus/case.sqlite
  if [ ! -f "$case" ]; then
    corpus_profiles "$messages" "$search_partners" "$corpus" "$corpus-words.txt"
    total_mib=$(du -sm "$corpus/profiles" | cut -f1)
    run "index -j $jobs ($messages messages)" "$imarchive" index "$corpus/profiles/$user" \
      -o "$case" -j "$jobs" -q
  fi
  read -r common rare <"$corpus-words.txt"
  echo "search: $(sqlite3 "$case" 'SELECT count(*) FROM messages' 2>/dev/null || echo "$messages")" \
    "messages, $(stat -c %s "$case") bytes of database; $runs runs each"
  latency "word ($rare)" "$rare"
  latency "common word ($common)" "$common"
  latency "phrase (\"quarterly budget review\")" '"quarterly budget review"'
  latency "prefix (${rare:0:4}*)" "${rare:0:4}*"
  latency "phrase with five messages around each (-C 5)" '"quarterly budget review"' -C 5
  latency "filtered ($common, a partner, ten days)" "$common" --partner partner007 \
    --since 2007-03-10 --until 2007-03-19
fi
echo "load after: $(uptime | sed 's/.*load average: //')"

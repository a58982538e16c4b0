#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Peak memory of the commands that read a whole profile or case (not a test): `imarchive
# timeline`, `index`, `report` and `export` over three inputs, each run once under GNU time,
# its peak resident set printed against the goal of 256 MiB.
#
#   - a profile of MEMORY_BENCH_MIB MiB (default 1024) of generated archives (the "plain" kind
#     of bench/bench_archives) over MEMORY_BENCH_ARCHIVES archives (default 64);
#   - a profile of one archive holding a single message of MEMORY_BENCH_MESSAGE_MIB MiB
#     (default 300), written by bench/memory-profile.py;
#   - a case of MEMORY_BENCH_CASE_MESSAGES messages (default 1000000) over 128 partners and 30
#     days (bench/case-corpus.py through make-samples), exported from the case and from its
#     profile: one RSMF file per partner and day, 3,840 in all.
#
# timeline writes JSON Lines, index a new case, report reads that case and writes its pages
# into a folder (REPORT_FORM=file: one HTML file, as `-o REPORT.html` writes), export its RSMF
# files into a folder. Each process is
# held below MEMORY_BENCH_LIMIT_MIB of address space (default 6144, prlimit), so that a build
# that holds a whole message or case fails rather than take the machine; such a run is shown
# as failed, with the peak it reached.
#
# Usage: bench/memory-bench.sh [IMARCHIVE]   (default: the imarchive of build/bench, built here)
# Environment: as above; MEMORY_BENCH_DIR keeps the inputs (default a temporary directory,
# removed afterwards); MEMORY_BENCH_INPUTS="profile message case" chooses the inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks
tree=build/bench
imarchive=${1:-$tree/tools/imarchive/imarchive}
mib=${MEMORY_BENCH_MIB:-1024}
archives=${MEMORY_BENCH_ARCHIVES:-64}
message_mib=${MEMORY_BENCH_MESSAGE_MIB:-300}
limit_mib=${MEMORY_BENCH_LIMIT_MIB:-6144}
inputs=${MEMORY_BENCH_INPUTS:-profile message case}
case_messages=${MEMORY_BENCH_CASE_MESSAGES:-1000000}
case_partners=128
report_form=${REPORT_FORM:-pages}
goal_mib=256
user=benchmark_user

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
targets=(imfilter_bench_archive make-samples)
[ -n "${1:-}" ] || targets+=(imarchive)
cmake --build "$tree" --target "${targets[@]}" >/dev/null

# shellcheck source=bench/work-folder.sh
source bench/work-folder.sh
work_folder "${MEMORY_BENCH_DIR:-}"
# shellcheck source=bench/profiles.sh
source bench/profiles.sh
echo "machine: $(nproc) threads; load before: $(uptime | sed 's/.*load average: //')"
echo "imarchive: $imarchive; address space limit $limit_mib MiB per process"

# run INPUT COMMAND ARGUMENTS...: the peak resident set of one run against the goal. Exit
# status 3 (read, with anomalies) counts as success.
run() {
  local input=$1 command=$2 status=0 start stop peak seconds verdict
  shift 2
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time.log" \
    prlimit --as=$((limit_mib << 20)) "$imarchive" "$@" >/dev/null 2>"$work/stderr.log" ||
    status=$?
  stop=$(date +%s%N)
  seconds=$(echo "scale=1; ($stop - $start) / 1000000000" | bc)
  peak=$(( $(tail -1 "$work/time.log") / 1024 ))
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    verdict="FAILED (exit $status: $(head -c 120 "$work/stderr.log" | tr '\n' ' '))"
  elif [ "$peak" -lt "$goal_mib" ]; then
    verdict="met"
  else
    verdict="MISSED"
  fi
  printf '%-16s %-9s peak %6d MiB (goal < %d)  %7.1f s  %s\n' "$input" "$command" "$peak" \
    "$goal_mib" "$seconds" "$verdict"
}

# measure INPUT PROFILE: timeline, index and report of one profile.
measure() {
  local input=$1 profile=$2 report
  rm -rf "$work/case.sqlite"* "$work/report" "$work/report.html" "$work/timeline.jsonl"
  run "$input" timeline timeline "$profile" -o "$work/timeline.jsonl"
  rm -f "$work/timeline.jsonl"
  run "$input" index index "$profile" -o "$work/case.sqlite" -q
  report=$work/report
  [ "$report_form" = pages ] || report=$work/report.html
  run "$input" report report "$work/case.sqlite" -o "$report"
  rm -rf "$report"
  run "$input" export export "$work/case.sqlite" -o "$work/export"
  rm -rf "$work/case.sqlite"* "$work/export"
}

if [[ " $inputs " == *" profile "* ]]; then
  profile=$work/profile
  plain_profile "$profile" "$mib" "$archives" "$user"
  measure "${mib} MiB profile" "$profile"
fi
if [[ " $inputs " == *" message "* ]]; then
  profile=$work/message
  [ -d "$profile" ] || python3 bench/memory-profile.py "$message_mib" "$user" "$profile"
  measure "${message_mib} MiB message" "$profile"
fi
if [[ " $inputs " == *" case "* ]]; then
  # The case is made once and kept with the inputs (MEMORY_BENCH_DIR), so that the export of
  # two builds can be measured on the same case.
  corpus=$work/corpus
  if [ ! -f "$corpus/case.sqlite" ]; then
    corpus_profiles "$case_messages" "$case_partners" "$corpus" /dev/null
    run "$case_messages profile" index index "$corpus/profiles/$user" -o "$corpus/case.sqlite" -q
  fi
  run "$case_messages case" export export "$corpus/case.sqlite" -o "$work/export"
  rm -rf "$work/export"
  run "$case_messages profile" export export "$corpus/profiles/$user" -o "$work/export"
  rm -rf "$work/export"
fi
echo "load after: $(uptime | sed 's/.*load average: //')"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# A long fuzzing campaign: WORKERS libFuzzer processes shared out among every fuzz target for
# SECONDS seconds. Findings do not stop a target; they are collected per target and listed at
# the end, with the number of executions each target ran, its rate per worker and its
# coverage.
#
#   scripts/fuzz-campaign.sh SECONDS [WORKERS]   (WORKERS in all, default 2 per target)
#
# Each worker fuzzes in slices of IMFILTER_FUZZ_SLICE seconds (default 300), one target a
# slice, every worker of a target on the target's one corpus folder (libFuzzer reloads it, so
# each sees what the others found). At the start of a slice a worker takes the target that
# would take longest to finish with the workers it has: with IMFILTER_FUZZ_GOAL=N executions
# per target, the one whose remaining executions over its rate are the most, and a target
# that has reached N is left; without a goal, the one that has had the least fuzzing time, so
# every target gets an even share. A target that crashes, times out or runs out of memory
# ends its slice early (the input is kept as a finding); the next slice starts afresh.
#
# The targets run from the fast build (build/fuzz-fast: edge coverage, no sanitizer); when the
# time is up, every input the campaign kept and every finding is replayed through the
# sanitized build (build/fuzz: ASan, UBSan), and an input that fails there is a finding too.
# IMFILTER_FUZZ_SANITIZED=1 fuzzes with the sanitized build itself instead (a fifth of the
# rate, every input under the sanitizers).
#
# Output under build/fuzz-campaign: corpus/TARGET (grows across campaigns; seeded from the
# committed corpus and the regression inputs), findings/TARGET/ (crash-, leak-, timeout-,
# oom- and sanitizer- inputs), slices/TARGET/START-END-WORKER.log (one per slice; a slice
# under way writes to active/WORKER.log), TARGET.replay.log. A finding becomes a regression
# input: minimise it with
#   build/fuzz/fuzz/TARGET -minimize_crash=1 -runs=10000 FINDING
# and commit it as tests/regressions/TARGET/<what it shows>, with a test of the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  sed -n '2,30p' "$0"
  exit 2
fi
seconds=$1
source scripts/fuzz-common.sh
mapfile -t targets < <(fuzz_targets)
workers=${2:-$((2 * ${#targets[@]}))}
slice=${IMFILTER_FUZZ_SLICE:-300}
goal=${IMFILTER_FUZZ_GOAL:-0}
fuzz_build
fuzzing_build=$fuzz_build_dir
if [ "${IMFILTER_FUZZ_SANITIZED:-0}" != 1 ]; then
  fuzz_build_fast
  fuzzing_build=$fuzz_fast_build_dir
fi

# AddressSanitizer tuned for long runs:
#   malloc_context_size=0  no stack is unwound and stored at every malloc and free (with the
#                          default of 30 frames that was a tenth of the time); replay a finding
#                          with the defaults (build/fuzz/fuzz/TARGET FINDING) for the stacks
#                          of its allocation and release.
#   quarantine_size_mb=64  freed blocks are kept from reuse in 64 MB instead of 256 MB per
#                          process: one input frees far less than that, so a use after free
#                          within a run is still caught, and many workers fit in memory.
#   detect_leaks=1         libFuzzer's -detect_leaks needs LeakSanitizer; it scans only after
#                          an input that allocated more blocks than it freed.
# UndefinedBehaviorSanitizer stops at the first report (-fno-sanitize-recover=all in the
# build); print_stacktrace=1 names the call chain that led there.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=64:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

work=build/fuzz-campaign
rm -rf "$work/running" "$work/active" "$work/slices"
mkdir -p "$work/running" "$work/active"
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/findings/$target" "$work/slices/$target"
done

# slice_figure TARGET STAT: the sum of libFuzzer's final STAT over the target's slices.
slice_figure() {
  { cat "$work/slices/$1"/*.log 2>/dev/null || true; } |
    awk -v stat="stat::$2:" '$1 == stat { sum += $2 } END { print sum + 0 }'
}

# The seconds a target's finished slices took in all, from their names
# (START-END-WORKER.log).
slice_seconds() {
  local log start end sum=0
  for log in "$work/slices/$1"/*.log; do
    [ -e "$log" ] || continue
    IFS=- read -r start end _ <<<"$(basename "$log" .log)"
    sum=$((sum + end - start))
  done
  echo "$sum"
}

# The target a worker's next slice goes to (empty when every target has reached the goal),
# chosen under a lock so that two workers starting at once see each other's choice.
next_target() {
  local target executions elapsed running rate score best="" best_score=-1
  for target in "${targets[@]}"; do
    executions=$(slice_figure "$target" number_of_executed_units)
    elapsed=$(slice_seconds "$target")
    running=$(grep -lx "$target" "$work"/running/* 2>/dev/null | wc -l || true)
    if [ "$goal" -gt 0 ]; then
      [ "$executions" -ge "$goal" ] && continue
      # Seconds the target still needs with one more worker, in thousandths; before its first
      # slice has ended its rate is unknown and it goes first.
      if [ "$executions" -eq 0 ] || [ "$elapsed" -eq 0 ]; then
        rate=0
      else
        rate=$((executions / elapsed))
      fi
      if [ "$rate" -eq 0 ]; then
        score=$(((1 << 60) - running))
      else
        score=$(((goal - executions) * 1000 / rate / (running + 1)))
      fi
    else
      # The least fuzzing time, counting the slices now running as whole ones.
      score=$(((1 << 60) - elapsed - running * slice))
    fi
    if [ "$score" -gt "$best_score" ]; then
      best=$target
      best_score=$score
    fi
  done
  echo "$best"
}

deadline=$(($(date +%s) + seconds))
worker() {
  local id=$1 target now start length
  while :; do
    now=$(date +%s)
    length=$((deadline - now < slice ? deadline - now : slice))
    [ "$length" -gt 0 ] || return 0
    target=$(
      {
        flock 9
        target=$(next_target)
        [ -z "$target" ] || echo "$target" >"$work/running/$id"
        echo "$target"
      } 9>"$work/running.lock"
    )
    [ -n "$target" ] || return 0
    start=$(date +%s)
    # shellcheck disable=SC2046
    "$(fuzz_binary "$target" "$fuzzing_build")" $(fuzz_arguments "$target") \
      -max_total_time="$length" -artifact_prefix="$work/findings/$target/" \
      "$work/corpus/$target" $(fuzz_seed_dirs "$target") >"$work/active/$id.log" 2>&1 || true
    mv "$work/active/$id.log" "$work/slices/$target/$start-$(date +%s)-$id.log"
    rm -f "$work/running/$id"
  done
}
for ((id = 1; id <= workers; ++id)); do worker "$id" & done
wait

# replay_sanitized TARGET FILE...: runs the files through the sanitized build, a batch at a
# time; the files of a batch that fails run one by one, and each one that fails is copied to
# the target's findings as sanitizer-NAME.
replay_sanitized() {
  local target=$1 file
  shift
  "$(fuzz_binary "$target")" -timeout=10 -rss_limit_mb=2048 "$@" \
    >>"$work/$target.replay.log" 2>&1 && return 0
  for file in "$@"; do
    "$(fuzz_binary "$target")" -timeout=10 -rss_limit_mb=2048 "$file" \
      >>"$work/$target.replay.log" 2>&1 ||
      cp "$file" "$work/findings/$target/sanitizer-$(basename "$file")"
  done
}

# The sanitized pass, all targets at once, 200 inputs to a process.
replay_batch=200
if [ "$fuzzing_build" != "$fuzz_build_dir" ]; then
  for target in "${targets[@]}"; do
    (
      : >"$work/$target.replay.log"
      mapfile -d '' inputs < <(find "$work/corpus/$target" "$work/findings/$target" -type f \
        ! -name 'sanitizer-*' -print0)
      for ((first = 0; first < ${#inputs[@]}; first += replay_batch)); do
        replay_sanitized "$target" "${inputs[@]:first:replay_batch}"
      done
    ) &
  done
  wait
fi

echo "campaign of $seconds s, $workers workers:"
found=0
for target in "${targets[@]}"; do
  executions=$(slice_figure "$target" number_of_executed_units)
  elapsed=$(slice_seconds "$target")
  rate=$((executions / (elapsed > 0 ? elapsed : 1)))
  # The coverage of the target's last slice to end: "#N DONE cov: C ft: F ...".
  last=$(find "$work/slices/$target" -name '*.log' -printf '%f\n' | sort -n | tail -1)
  coverage=$( (grep -hE ' cov: [0-9]+ ft: [0-9]+' "$work/slices/$target/$last" 2>/dev/null ||
    true) | tail -1 | sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+) .*/\1 edges, \2 features/')
  findings=$(find "$work/findings/$target" -type f | wc -l)
  corpus=$(find "$work/corpus/$target" -type f | wc -l)
  echo "  $target: $executions executions in $elapsed worker-seconds ($rate/s per worker)," \
    "${coverage:-no coverage line}, corpus $corpus inputs, $findings findings"
  find "$work/findings/$target" -type f -printf '    %p\n'
  found=$((found + findings))
done
[ "$found" -eq 0 ]

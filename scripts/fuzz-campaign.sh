#!/usr/bin/env bash
# A long fuzzing campaign: every fuzz target at once, each with WORKERS libFuzzer processes
# (-fork), for SECONDS seconds. Findings do not stop a target; they are collected per target
# and listed at the end, with the number of executions each target ran, its rate and its
# coverage.
#
#   scripts/fuzz-campaign.sh SECONDS [WORKERS]     (WORKERS per target, default 2)
#
# IMFILTER_FUZZ_WORKERS_<target>=N gives one target a number of its own.
#
# The targets run from the fast build (build/fuzz-fast: edge coverage, no sanitizer); when the
# time is up, every input the campaign kept and every finding is replayed through the
# sanitized build (build/fuzz: ASan, UBSan), and an input that fails there is a finding too.
# IMFILTER_FUZZ_SANITIZED=1 fuzzes with the sanitized build itself instead (a fifth of the
# rate, every input under the sanitizers).
#
# Output under build/fuzz-campaign: corpus/TARGET (grows across campaigns; seeded from the
# committed corpus and the regression inputs), findings/TARGET/ (crash-, leak-, timeout-,
# oom- and sanitizer- inputs), TARGET.log, TARGET.replay.log. A finding becomes a regression
# input: minimise it with
#   build/fuzz/fuzz/TARGET -minimize_crash=1 -runs=10000 FINDING
# and commit it as tests/regressions/TARGET/<what it shows>, with a test of the fault.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  sed -n '2,23p' "$0"
  exit 2
fi
seconds=$1
workers=${2:-2}
source scripts/fuzz-common.sh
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
mkdir -p "$work"
declare -A pids
for target in $(fuzz_targets); do
  mkdir -p "$work/corpus/$target" "$work/findings/$target"
  own_workers="IMFILTER_FUZZ_WORKERS_$target"
  # shellcheck disable=SC2046
  "$(fuzz_binary "$target" "$fuzzing_build")" $(fuzz_arguments "$target") \
    -max_total_time="$seconds" \
    -fork="${!own_workers:-$workers}" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$work/findings/$target/" "$work/corpus/$target" \
    $(fuzz_seed_dirs "$target") >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done
for target in "${!pids[@]}"; do wait "${pids[$target]}" || true; done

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
  for target in $(fuzz_targets); do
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

echo "campaign of $seconds s:"
found=0
for target in $(fuzz_targets); do
  # Fork mode reports "#EXECUTIONS: cov: C ft: F corp: N exec/s R ... time: Ts" lines; the
  # last one holds the totals (its exec/s is the last job's, so the rate is worked out here).
  last=$( (grep -E '^#[0-9]+: cov:' "$work/$target.log" || true) | tail -1)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  coverage=$(sed -E 's/.* cov: ([0-9]+) ft: ([0-9]+) .*/\1 edges, \2 features/' <<<"$last")
  elapsed=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  rate=$((${executions:-0} / ${elapsed:-1}))
  findings=$(find "$work/findings/$target" -type f | wc -l)
  corpus=$(find "$work/corpus/$target" -type f | wc -l)
  echo "  $target: ${executions:-0} executions (${rate:-0}/s), $coverage, corpus $corpus" \
    "inputs, $findings findings"
  find "$work/findings/$target" -type f -printf '    %p\n'
  found=$((found + findings))
done
[ "$found" -eq 0 ]

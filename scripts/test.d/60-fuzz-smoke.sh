#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs every target for about a minute
# from the committed corpus and the regression inputs, all targets at once. Any finding fails
# the stage: a crash, a sanitizer report, a violated property, a leak or a timeout. New inputs
# go to a scratch folder, never into the committed corpus. IMFILTER_FUZZ_SECONDS changes the
# time per target.
set -euo pipefail
source scripts/fuzz-common.sh
seconds=${IMFILTER_FUZZ_SECONDS:-60}
fuzz_build

work=build/fuzz-smoke
rm -rf "$work"
mkdir -p "$work"
declare -A pids
for target in $(fuzz_targets); do
  mkdir -p "$work/$target"
  # shellcheck disable=SC2046
  "$(fuzz_binary "$target")" $(fuzz_arguments "$target") -max_total_time="$seconds" \
    -artifact_prefix="$work/$target-" "$work/$target" $(fuzz_seed_dirs "$target") \
    >"$work/$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
for target in "${!pids[@]}"; do
  if wait "${pids[$target]}"; then
    echo "$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo 'no summary')"
  else
    echo "$target: FINDING (log below, inputs in $work/$target-*)"
    grep -E -B2 -A40 'ERROR|property violated|runtime error' "$work/$target.log" | head -80
    status=1
  fi
done
exit $status

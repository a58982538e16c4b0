# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Sourced by the benchmark scripts: table_row WHAT MEASURED GOAL VERDICT prints one row of a
# goal and, with BENCH_TABLE set, appends it (tab-separated) to that file, from which
# scripts/bench.sh prints every goal of its run in one table.
table_row() {
  printf '%-72s %-26s %-20s %s\n' "$@"
  if [ -n "${BENCH_TABLE:-}" ]; then printf '%s\t%s\t%s\t%s\n' "$@" >>"$BENCH_TABLE"; fi
}

# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Sourced by the benchmark scripts: work_folder GIVEN sets $work, the folder a run works in,
# to GIVEN (made if need be), where a run keeps its inputs for the next, or when GIVEN is
# empty to a temporary folder removed when the script exits.
work_folder() {
  work=$1
  if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
  fi
  mkdir -p "$work"
}

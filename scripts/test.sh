#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the project and runs every test: each stage in scripts/test.d, in order. A stage
# installs what it needs when it is missing. Set IMFILTER_STAGES to a pattern to run only
# matching stages (for example IMFILTER_STAGES=10 for the main build and suite).
set -euo pipefail
cd "$(dirname "$0")/.."
pattern=${IMFILTER_STAGES:-}
status=0
for stage in scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "$pattern" ] && [[ "$name" != *$pattern* ]]; then continue; fi
  echo "=== stage $name"
  start=$SECONDS
  if bash "$stage"; then
    echo "=== stage $name passed ($((SECONDS - start)) s)"
  else
    echo "=== stage $name FAILED ($((SECONDS - start)) s)"
    status=1
  fi
done
exit $status

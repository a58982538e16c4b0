#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the imarchive tool (and the filter it loads) in build/tool, with its manual page and
# bash completion beside it, installing the Debian packages it needs when they are missing,
# and prints the tool's path. The build's own output goes to build/tool/build.log and is shown
# only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @tool >&2
log=build/tool/build.log
mkdir -p build/tool
if ! { cmake --preset tool &&
       cmake --build build/tool --target imarchive imarchive_reference; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "building imarchive failed; the log is $log" >&2
  exit 1
fi
echo "$PWD/build/tool/tools/imarchive/imarchive"

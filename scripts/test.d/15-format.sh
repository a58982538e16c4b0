#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Every C and C++ source and header that git tracks is formatted as .clang-format says:
# clang-format (14) reports each file it would change, and the stage fails if there is any.
# `clang-format -i FILE` formats one.
set -euo pipefail
scripts/ensure-packages.sh @formatting
mapfile -t sources < <(git ls-files -- '*.c' '*.h' '*.cpp' '*.hpp' '*.cc')
echo "clang-format $(clang-format --version | grep -oE '[0-9]+\.[0-9.]+' | head -1):" \
  "${#sources[@]} files"
status=0
unformatted=0
for source in "${sources[@]}"; do
  if ! clang-format --dry-run -Werror "$source" >/dev/null 2>&1; then
    echo "  not formatted: $source"
    unformatted=$((unformatted + 1))
    status=1
  fi
done
[ "$status" -eq 0 ] || echo "$unformatted of ${#sources[@]} files are not formatted"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The 32-bit Windows DLL and imarchive.exe: cross-built with mingw-w64, the DLL's export table
# checked, and the whole suite (with the LoadLibrary tests, the example host built against the
# installed package, and imarchive.exe's outputs compared with the Linux tool's) run under
# wine. Needs no display and no terminal.
set -euo pipefail

source scripts/wine-setup.sh
ensure_windows_packages
scripts/ensure-packages.sh @tool
# The Debian sources of the libraries the Windows imarchive compiles for itself (SQLite, the
# date library, the tz database); nothing is fetched once they are unpacked.
scripts/fetch-cross-sources.sh

# The Linux imarchive whose outputs imarchive.exe's must equal (only the tool, not the suite).
linux_build=build/gcc
cmake --preset gcc
cmake --build "$linux_build" --target imarchive

build=build/windows
cmake --preset windows -DIMFILTER_LINUX_IMARCHIVE="$PWD/$linux_build/tools/imarchive/imarchive"
cmake --build "$build"

# A wine of its own in the build tree.
trap stop_wine EXIT
start_wine "$PWD/$build/wine"

start=$SECONDS
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" </dev/null || status=$?
echo "Windows suite under wine: $((SECONDS - start)) s"
exit $status

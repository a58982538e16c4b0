#!/usr/bin/env bash
# The 32-bit Windows DLL: cross-built with mingw-w64, its export table checked, and the whole
# suite (with the LoadLibrary tests and the example host built against the installed
# package) run under wine. Needs no display and no terminal.
set -euo pipefail

source scripts/wine-setup.sh
ensure_windows_packages
# The Debian sources of the libraries the Windows imarchive compiles for itself (SQLite, the
# date library, the tz database); nothing is fetched once they are unpacked.
scripts/fetch-cross-sources.sh

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON
cmake --build "$build"

# A wine of its own in the build tree.
trap stop_wine EXIT
start_wine "$PWD/$build/wine"

start=$SECONDS
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" </dev/null || status=$?
echo "Windows suite under wine: $((SECONDS - start)) s"
exit $status

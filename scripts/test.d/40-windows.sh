#!/usr/bin/env bash
# The 32-bit Windows DLL and imarchive.exe: cross-built with mingw-w64, the DLL's export table
# checked, and the whole suite (with the LoadLibrary tests, the example host built against the
# installed package, and imarchive.exe's outputs compared with the Linux tool's) run under
# wine. Needs no display and no terminal.
set -euo pipefail

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
# wine32 is an i386 package. Package lists read before the architecture was added know no
# i386 packages, so ensure-packages.sh is made to read them again (its stamp removed).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
apt-cache show wine32:i386 >/dev/null 2>&1 || rm -f /tmp/.imfilter-apt-updated
scripts/ensure-packages.sh @windows @tool

# The Linux imarchive whose outputs imarchive.exe's must equal (only the tool, not the suite).
linux_build=build/gcc
cmake -S . -B "$linux_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON
cmake --build "$linux_build" --target imarchive

build=build/windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON "-DIMFILTER_PARTS=host;tools" \
  -DIMFILTER_LINUX_IMARCHIVE="$PWD/$linux_build/tools/imarchive/imarchive"
cmake --build "$build"

# A wine of its own in the build tree, quiet and without a display: no debug channels, no
# windows, and no offer to install Mono or Gecko on first start.
export WINEPREFIX="$PWD/$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=
stop_wine() { wineserver -k 2>/dev/null || true; }
trap stop_wine EXIT
mkdir -p "$WINEPREFIX"
# One wineserver for the whole run, started before any program: one that waits for no client
# would end between two programs the tests start one after another, and a program starting
# just then fails. stop_wine ends it.
wineserver -k 2>/dev/null || true
wineserver -p
start=$SECONDS
if ! timeout 300 wineboot -i </dev/null >"$build/wineboot.log" 2>&1; then
  cat "$build/wineboot.log"
  echo "wine did not start within 300 s"
  exit 1
fi
echo "wine prefix ready ($((SECONDS - start)) s)"

start=$SECONDS
status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$(nproc)" </dev/null || status=$?
echo "Windows suite under wine: $((SECONDS - start)) s"
exit $status

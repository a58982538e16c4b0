# SPDX-License-Identifier: Apache-2.0
# Sourced by the stages that run Windows programs (40-windows, 45-packages): the packages of
# the cross build and of wine, and a wine of its own in a given folder.
#   ensure_windows_packages     mingw-w64, wine and wine32 (list scripts/packages/windows)
#   start_wine FOLDER           a wine prefix in FOLDER, quiet and without a display
#   stop_wine                   ends its wineserver (for an EXIT trap)

ensure_windows_packages() {
  local sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  # wine32 is an i386 package. Package lists read before the architecture was added know no
  # i386 packages, so ensure-packages.sh is made to read them again (its stamp removed).
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  apt-cache show wine32:i386 >/dev/null 2>&1 || rm -f /tmp/.imfilter-apt-updated
  scripts/ensure-packages.sh @windows
}

# No debug channels, no windows, and no offer to install Mono or Gecko on first start. The
# first start of a prefix is written to FOLDER.wineboot.log and shown when it fails.
start_wine() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export DISPLAY=
  mkdir -p "$WINEPREFIX"
  # One wineserver for the whole run, started before any program: one that waits for no client
  # would end between two programs started one after another, and a program starting just
  # then fails. stop_wine ends it.
  wineserver -k 2>/dev/null || true
  wineserver -p
  local start=$SECONDS log=$1.wineboot.log
  if ! timeout 300 wineboot -i </dev/null >"$log" 2>&1; then
    cat "$log"
    echo "wine did not start within 300 s"
    return 1
  fi
  echo "wine prefix ready ($((SECONDS - start)) s)"
}

stop_wine() { wineserver -k 2>/dev/null || true; }

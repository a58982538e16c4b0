#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installations users get, each run from its installed files: `cmake --install` into a
# scratch prefix; the Debian package (its contents, installed on this machine with its
# dependencies, imarchive run, the manual page rendered, the completion loaded, an example
# host built through pkg-config and CMake, then removed with whatever it brought in); and
# the Windows ZIP of the cross build, unpacked and its imarchive.exe run under wine when the
# cross build has one.
set -euo pipefail
scripts/ensure-packages.sh @packaging

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
build=build/release
sample=samples/alice/Archive/Messages/bob/20070315-alice.dat
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DIMFILTER_BUILD_TESTS=OFF -DIMFILTER_PARTS="host;tools"
cmake --build "$build"

work=$(mktemp -d)
installed_packages=()
cleanup() {
  if [ ${#installed_packages[@]} -gt 0 ]; then
    echo "removing ${installed_packages[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq \
      "${installed_packages[@]}" >/dev/null || true
  fi
  rm -rf "$work"
  if [ -n "${WINEPREFIX:-}" ]; then stop_wine; fi
}
trap cleanup EXIT
fail() {
  echo "45-packages: $*" >&2
  exit 1
}

# What the build tree's program makes of the sample: every installed program must make the same.
"$build/tools/imarchive/imarchive" convert "$sample" >"$work/expected.txt"

# check_program PROGRAM WHERE: the version and the sample conversion, and the filter library
# it loads taken from WHERE.
check_program() {
  local program=$1 where=$2
  "$program" --version | grep -q "^imarchive " || fail "$program --version"
  "$program" convert "$sample" | cmp -s - "$work/expected.txt" ||
    fail "$program converts the sample differently from the build tree"
  local loaded
  loaded=$(ldd "$program" | awk '$1 == "libimfilter.so.1" {print $3}')
  [ "$(realpath -s "$loaded")" = "$where/libimfilter.so.1" ] ||
    fail "$program does not load the filter from $where but from [$loaded]"
  echo "$program runs and loads $where/libimfilter.so.1"
}

# --- cmake --install into a scratch prefix ------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libimfilter.so.1' -print -quit)")
runpath=$(readelf -d "$prefix/bin/imarchive" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
[ "$runpath" = "\$ORIGIN/../${libdir#"$prefix"/}" ] || fail "installed imarchive's RUNPATH is [$runpath]"
check_program "$prefix/bin/imarchive" "$libdir"
# A Release build carries no debug information: nothing installed names the build tree.
for file in "$prefix/bin/imarchive" "$libdir/libimfilter.so.1"; do
  ! grep -q -a -F "$PWD/" "$file" || fail "$file names the build tree $PWD"
done
for file in share/man/man1/imarchive.1 share/bash-completion/completions/imarchive \
  share/doc/imfilter/README.md include/imfilter/filter.h; do
  [ -f "$prefix/$file" ] || fail "cmake --install left out $file"
done

# --- the Debian package --------------------------------------------------------------------
rm -f "$build"/packages/imfilter_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/packages/imfilter_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=$(realpath "${debs[0]}")
echo "package: $deb"
# Each line: mode, owner, size, date, time, path (and " -> target" for a link).
dpkg-deb -c "$deb" | awk '{sub(/ -> .*/, ""); print $6}' >"$work/contents"
for pattern in '^\./usr/lib/.*libimfilter\.so\.1$' '^\./usr/include/imfilter/filter\.h$' \
  '^\./usr/lib/.*cmake/imfilter/imfilterConfig\.cmake$' '^\./usr/lib/.*pkgconfig/imfilter\.pc$' \
  '^\./usr/bin/imarchive$' '^\./usr/share/man/man1/imarchive\.1$' \
  '^\./usr/share/bash-completion/completions/imarchive$'; do
  grep -q "$pattern" "$work/contents" || fail "the package has no file matching $pattern"
done
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in libsqlite3-0 libgcrypt20 libstdc++6 tzdata; do
  [[ ", $depends" == *", $dependency"* ]] || fail "the package does not depend on $dependency: $depends"
done
echo "depends: $depends"

if dpkg-query -W -f='${Status}' imfilter 2>/dev/null | grep -q "install ok installed"; then
  fail "a package imfilter is installed already; this stage installs and removes its own"
fi
[ -e /usr/bin/imarchive ] && fail "/usr/bin/imarchive exists already"
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
installed >"$work/before"
installed_packages=(imfilter)
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "$deb" >/dev/null
installed >"$work/after"
# What the package brought in goes again with it.
mapfile -t installed_packages < <(comm -13 "$work/before" "$work/after")
echo "installed: ${installed_packages[*]}"

[ "$(command -v imarchive)" = /usr/bin/imarchive ] || fail "imarchive is not /usr/bin/imarchive"
check_program /usr/bin/imarchive "/usr/lib/$(gcc -print-multiarch)"

page=$(man -w imarchive) || fail "man finds no page imarchive"
groff -man -Tutf8 -ww -z "$page" 2>"$work/groff.log"
[ ! -s "$work/groff.log" ] || fail "groff warns about $page: $(cat "$work/groff.log")"
MANWIDTH=80 man imarchive 2>/dev/null | grep -q "imarchive convert ARCHIVE" ||
  fail "man imarchive shows no synopsis"
echo "man imarchive: $page renders without warnings"

completions=$(bash -c 'source /usr/share/bash-completion/completions/imarchive
  COMP_WORDS=(imarchive timeline --t); COMP_CWORD=2; _imarchive; echo "${COMPREPLY[*]}"')
[ "$completions" = "--to --tz" ] || fail "installed completion of 'imarchive timeline --t': $completions"
echo "bash completion: 'imarchive timeline --t' gives $completions"

# An example host built against the installed package, both ways a host finds it.
for way in cmake pkg-config; do
  options=()
  [ "$way" = pkg-config ] && options=(-DHOST_MINIMAL_USE_PKG_CONFIG=ON)
  cmake -S examples/host-minimal -B "$work/host-$way" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$work/host-$way" >/dev/null
  "$work/host-$way/host-minimal" "$sample" | grep -q "Morning Bob!" ||
    fail "host-minimal built through $way does not print the sample"
  echo "host-minimal built through $way against the package prints the sample"
done

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq "${installed_packages[@]}" >/dev/null
installed_packages=()
installed | cmp -s - "$work/before" || fail "the machine's packages differ after the removal"
[ ! -e /usr/bin/imarchive ] || fail "/usr/bin/imarchive is left after the removal"
echo "package removed; the installed packages are as before"

# --- the Windows ZIP -------------------------------------------------------------------------
source scripts/wine-setup.sh
ensure_windows_packages
scripts/fetch-cross-sources.sh
cross=build/windows-release
cmake -S . -B "$cross" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DIMFILTER_BUILD_TESTS=OFF "-DIMFILTER_PARTS=host;tools" >/dev/null
cmake --build "$cross"
rm -f "$cross"/packages/imfilter-*.zip
(cd "$cross" && cpack -G ZIP >/dev/null)
zips=("$cross"/packages/imfilter-*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single .zip: ${zips[*]}"
zip=$(realpath "${zips[0]}")
echo "package: $zip"
unpacked=$work/zip
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
(cd "$unpacked" && find . -type f | sort | sed 's/^/  /')
top=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
for file in bin/imfilter.dll include/imfilter/filter.h README.md; do
  [ -f "$top/$file" ] || fail "the ZIP has no $file"
done
if [ -f "$top/bin/imarchive.exe" ]; then
  start_wine "$PWD/$cross/wine"
  (cd "$top/bin" && wine imarchive.exe --version </dev/null) | tr -d '\r' | grep -q "^imarchive " ||
    fail "imarchive.exe --version from the unpacked ZIP"
  # The document itself (the title block names the archive by a Windows path) equals the
  # Linux tool's; the time zones come from the tzdata folder the ZIP carries beside the exe.
  "$build/tools/imarchive/imarchive" convert --no-title "$sample" >"$work/expected-document.txt"
  (cd "$top/bin" && wine imarchive.exe convert --no-title "$OLDPWD/$sample" </dev/null) |
    cmp -s - "$work/expected-document.txt" ||
    fail "imarchive.exe from the unpacked ZIP converts the sample differently"
  (cd "$top/bin" && wine imarchive.exe timeline "$OLDPWD/samples/alice" --tz Europe/Berlin \
    </dev/null) | grep -q '"local_datetime":"2007-03-15T10:12:05+01:00"' ||
    fail "imarchive.exe from the unpacked ZIP shows no Berlin time"
  echo "imarchive.exe runs from the unpacked ZIP: a conversion and a timeline in Berlin time"
else
  echo "this cross build has no imarchive.exe: the ZIP holds the DLL, its headers and README.md"
fi

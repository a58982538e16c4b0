#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installations users get, each run from its installed files:
# - `cmake --install` into a scratch prefix;
# - the three Debian packages built by debhelper from debian/: lintian finds no error or
#   warning; their contents, fields, triggers, symbols and hardening are as Debian's policy
#   asks; installed with apt after those of their dependencies that can go are removed from
#   this machine, so that apt must bring them in; imarchive run by its full path, the manual
#   page and the completion found as a user finds them, an example host built against the
#   packages through CMake and pkg-config; then purged with what they brought in, and the
#   removed dependencies put back;
# - the Windows ZIP of the cross build, unpacked and its imarchive.exe run under wine when
#   the cross build has one, beside its tzdata folder and without it;
# - THIRD-PARTY.md against what both builds took in (scripts/check-third-party.sh).
# Nothing here depends on the PATH: the installed programs are called by their full paths.
set -euo pipefail
scripts/ensure-packages.sh @packaging

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -y -qq "$@" >/dev/null; }
build=build/release
sample=samples/alice/Archive/Messages/bob/20070315-alice.dat
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DIMFILTER_BUILD_TESTS=OFF -DIMFILTER_PARTS="host;tools"
cmake --build "$build"

work=$(mktemp -d)
installed_packages=()
removed_packages=()
auto_removed_packages=()
# Puts back the dependencies removed before the packages were installed, marked as they were.
restore_removed() {
  [ ${#removed_packages[@]} -gt 0 ] || return 0
  echo "putting back ${removed_packages[*]}"
  apt_get install --no-install-recommends "${removed_packages[@]}"
  if [ ${#auto_removed_packages[@]} -gt 0 ]; then
    "${sudo_cmd[@]}" apt-mark auto "${auto_removed_packages[@]}" >/dev/null
  fi
  removed_packages=()
}
cleanup() {
  if [ ${#installed_packages[@]} -gt 0 ]; then
    echo "removing ${installed_packages[*]}"
    apt_get purge "${installed_packages[@]}" || true
  fi
  restore_removed || true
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
  # The same file by either name: with /usr merged, the linker's cache says /lib/...
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "$where/libimfilter.so.1")" ] ||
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
  share/doc/imfilter/README.md share/doc/imfilter/LICENSE include/imfilter/filter.h; do
  [ -f "$prefix/$file" ] || fail "cmake --install left out $file"
done

# --- the Debian packages -------------------------------------------------------------------
# Built as dpkg-buildpackage would (no root needed, every step from a clean tree), into
# build/debian-packages; cleaned again after.
debs_dir=build/debian-packages
rm -rf "$debs_dir"
export DEB_RULES_REQUIRES_ROOT=no DEB_BUILD_OPTIONS="parallel=$(nproc)"
debian/rules clean >/dev/null
debian/rules binary >"$work/debian-build.log" 2>&1 ||
  { tail -n 40 "$work/debian-build.log"; fail "debian/rules binary"; }
echo "THIRD-PARTY.md names every component the Debian packages' build took in:"
scripts/check-third-party.sh build/debian
debian/rules clean >/dev/null
packages=(libimfilter1 libimfilter-dev imarchive)
declare -A deb
for package in "${packages[@]}"; do
  files=("$debs_dir/${package}"_*.deb)
  [ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "no single package $package: ${files[*]}"
  deb[$package]=$(realpath "${files[0]}")
done
[ "$(find "$debs_dir" -name '*.deb' | wc -l)" -eq ${#packages[@]} ] ||
  fail "debhelper made other packages: $(ls "$debs_dir")"
echo "packages: $(cd "$debs_dir" && echo *.deb)"

# Every error and warning fails; the overrides in debian/*.lintian-overrides say why each is
# there. Informational tags are shown.
lintian --display-info --fail-on error,warning "${deb[@]}" 2>&1 |
  grep -v 'running with root privileges' | tee "$work/lintian.log" || fail "lintian: see above"
echo "lintian: no error or warning on ${packages[*]}"

# Each package's files (a table: package, pattern of a path it must hold). Outputs are
# searched in files or variables: grep -q ending a pipe early would fail it (pipefail).
for package in "${packages[@]}"; do
  dpkg-deb -c "${deb[$package]}" | awk '{sub(/ -> .*/, ""); print $6}' >"$work/$package.contents"
done
while read -r package pattern; do
  grep -q "$pattern" "$work/$package.contents" || fail "$package has no file matching $pattern"
done <<EOF
libimfilter1 ^\./usr/lib/$multiarch/libimfilter\.so\.1$
libimfilter1 ^\./usr/lib/$multiarch/libimfilter\.so\.1\.0\.0$
libimfilter-dev ^\./usr/lib/$multiarch/libimfilter\.so$
libimfilter-dev ^\./usr/include/imfilter/filter\.h$
libimfilter-dev ^\./usr/lib/$multiarch/cmake/imfilter/imfilterConfig\.cmake$
libimfilter-dev ^\./usr/lib/$multiarch/pkgconfig/imfilter\.pc$
imarchive ^\./usr/bin/imarchive$
imarchive ^\./usr/share/man/man1/imarchive\.1\.gz$
imarchive ^\./usr/share/bash-completion/completions/imarchive$
imarchive ^\./usr/share/doc/imarchive/README\.md$
EOF
for package in "${packages[@]}"; do
  for file in copyright changelog.Debian.gz; do
    grep -qx "\./usr/share/doc/$package/$file" "$work/$package.contents" ||
      fail "$package has no /usr/share/doc/$package/$file"
  done
  # The library goes to one package only, the tool to another.
  others=$(grep -E 'libimfilter\.so\.1|/bin/imarchive$' "$work/$package.contents" || true)
  case $package in
    libimfilter-dev) [ -z "$others" ] || fail "libimfilter-dev holds $others" ;;
  esac
  # The ldconfig trigger instead of maintainer scripts.
  for script in preinst postinst prerm postrm; do
    ! dpkg-deb -I "${deb[$package]}" "$script" >/dev/null 2>&1 || fail "$package has a $script"
  done
  [[ "$(dpkg-deb -f "${deb[$package]}" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "$package's Maintainer has no address: $(dpkg-deb -f "${deb[$package]}" Maintainer)"
done
dpkg-deb -I "${deb[libimfilter1]}" triggers | grep -qx 'activate-noawait ldconfig' ||
  fail "libimfilter1 has no ldconfig trigger"
dpkg-deb -I "${deb[libimfilter1]}" shlibs | grep -qx "libimfilter 1 libimfilter1 (>= 1.0.0)" ||
  fail "libimfilter1's shlibs: $(dpkg-deb -I "${deb[libimfilter1]}" shlibs)"
# The symbols file lists exactly the exported names (dpkg-gensymbols checked it in the build
# at its strictest level; here against the names the project exports).
dpkg-deb -I "${deb[libimfilter1]}" symbols | sed -n 's/^ \([A-Za-z]*\)@Base .*/\1/p' | sort \
  >"$work/symbols"
grep -v '^ *#' src/exported_names.cmake | grep -o 'Vw[A-Za-z]*' | sort -u >"$work/exported"
cmp -s "$work/symbols" "$work/exported" ||
  fail "libimfilter1's symbols differ from src/exported_names.cmake: $(diff "$work/exported" "$work/symbols")"
# Fields: (package, field, a value it must hold).
while IFS='|' read -r package field wanted; do
  value=$(dpkg-deb -f "${deb[$package]}" "$field")
  [[ ", $value," == *", $wanted"[\ ,]* ]] || fail "$package's $field has no $wanted: $value"
done <<EOF
imarchive|Depends|libimfilter1
imarchive|Depends|libsqlite3-0
imarchive|Depends|libgcrypt20
imarchive|Depends|libdate-tz3
imarchive|Depends|libstdc++6
imarchive|Depends|tzdata
imarchive|Recommends|bash-completion
libimfilter1|Depends|libstdc++6
libimfilter-dev|Depends|libimfilter1 (= $(dpkg-deb -f "${deb[libimfilter1]}" Version))
EOF

# The ELF files as installed: the hardening of dpkg-buildflags (full RELRO, stack protector,
# fortified functions in imarchive), no .comment section, no search path in the tool.
unpacked=$work/unpacked
for package in libimfilter1 imarchive; do dpkg-deb -x "${deb[$package]}" "$unpacked"; done
# imarchive last: its symbols are looked at once more after the loop.
for file in "$unpacked/usr/lib/$multiarch/libimfilter.so.1.0.0" "$unpacked/usr/bin/imarchive"; do
  name=${file#"$unpacked"}
  segments=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  sections=$(readelf -SW "$file")
  symbols=$(readelf --dyn-syms -W "$file")
  grep -q GNU_RELRO <<<"$segments" || fail "$name has no RELRO segment"
  grep -q 'FLAGS.*NOW' <<<"$dynamic" || fail "$name is not linked with -z now"
  ! grep -q '\.comment' <<<"$sections" || fail "$name keeps its .comment section"
  ! grep -qE 'R(UN)?PATH' <<<"$dynamic" || fail "$name has a search path"
  grep -q ' __stack_chk_fail@' <<<"$symbols" || fail "$name is not built with the stack protector"
done
grep -qE ' __[a-z]+_chk@' <<<"$symbols" ||
  fail "/usr/bin/imarchive calls no fortified function (-D_FORTIFY_SOURCE=2)"
echo "hardening: RELRO, BIND_NOW, stack protector, fortified functions; no .comment"

# The machine without the packages' dependencies: each dependency or recommendation that is
# installed and that apt can remove taking nothing but itself and development packages with
# it, is removed, and put back at the end. What cannot go (the C and C++ runtimes, what the
# system needs) stays.
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" {print $2}' | sed 's/:[a-z0-9]*$//' | sort -u; }
if dpkg-query -W -f='${Status}' "${packages[@]}" 2>/dev/null | grep -q "install ok installed"; then
  fail "a package of ${packages[*]} is installed already; this stage installs and removes its own"
fi
[ -e /usr/bin/imarchive ] && fail "/usr/bin/imarchive exists already"
installed >"$work/before"
relations=$(for package in "${packages[@]}"; do
              dpkg-deb -f "${deb[$package]}" Depends Recommends | sed 's/^[A-Za-z-]*: //'
            done | tr ',|' '\n\n' | sed 's/(.*//; s/:any//; s/[[:space:]]//g' | grep -v '^$' |
            sort -u | grep -vxF -f <(printf '%s\n' "${packages[@]}"))
missing=()
for dependency in $relations; do
  if ! grep -qx "$dependency" "$work/before"; then
    missing+=("$dependency")
    continue
  fi
  taken=$(apt-get -s purge "$dependency" 2>/dev/null | sed -n 's/^Purg \([^ :]*\).*/\1/p') || continue
  [ -n "$taken" ] || continue
  if ! grep -vx "$dependency" <<<"$taken" | grep -qv -- '-dev$'; then
    for package in $taken; do
      removed_packages+=("$package")
      if apt-mark showauto "$package" | grep -q .; then auto_removed_packages+=("$package"); fi
    done
    missing+=("$dependency")
  fi
done
if [ ${#removed_packages[@]} -gt 0 ]; then
  echo "removing the dependencies ${removed_packages[*]}"
  apt_get purge "${removed_packages[@]}"
fi
[ ${#missing[@]} -gt 0 ] || fail "every dependency stays installed: apt brings in nothing"
echo "missing before the installation: ${missing[*]}"
installed >"$work/without"

installed_packages=("${packages[@]}")
apt_get install "${deb[@]}"
installed >"$work/after"
# What the packages brought in goes again with them.
mapfile -t installed_packages < <(comm -13 "$work/without" "$work/after")
echo "installed: ${installed_packages[*]}"
for dependency in "${missing[@]}"; do
  grep -qx "$dependency" "$work/after" || fail "apt did not bring in $dependency"
done
echo "apt brought in ${missing[*]}"
# The ldconfig trigger ran: the linker's cache knows the library (by /lib/..., with /usr merged).
grep -qE "libimfilter\.so\.1 .*=> (/usr)?/lib/$multiarch/libimfilter\.so\.1$" <<<"$(/sbin/ldconfig -p)" ||
  fail "the linker's cache has no libimfilter.so.1 after the installation"

check_program /usr/bin/imarchive "/usr/lib/$multiarch"

# The manual page in the packages' manual folder, found by name as man finds it.
page=$(MANPATH=/usr/share/man man -w imarchive) || fail "man finds no page imarchive"
[ "$page" = /usr/share/man/man1/imarchive.1.gz ] || fail "man finds $page"
zcat "$page" | groff -man -Tutf8 -ww -z 2>"$work/groff.log"
[ ! -s "$work/groff.log" ] || fail "groff warns about $page: $(cat "$work/groff.log")"
grep -q "imarchive convert ARCHIVE" <<<"$(MANPATH=/usr/share/man MANWIDTH=80 man imarchive 2>/dev/null)" ||
  fail "man imarchive shows no synopsis"
echo "man imarchive: $page renders without warnings"

# The completion as bash-completion loads it, on demand for the command's name.
completions=$(bash -c 'source /usr/share/bash-completion/bash_completion
  __load_completion imarchive || exit 1
  COMP_WORDS=(imarchive timeline --t); COMP_CWORD=2; _imarchive; echo "${COMPREPLY[*]}"') ||
  fail "bash-completion does not load a completion for imarchive"
[ "$completions" = "--to --tz" ] || fail "installed completion of 'imarchive timeline --t': $completions"
echo "bash completion: 'imarchive timeline --t' gives $completions"

# An example host built against the installed packages, both ways a host finds them; each
# must have found the packages' files.
for way in cmake pkg-config; do
  options=()
  [ "$way" = pkg-config ] && options=(-DHOST_MINIMAL_USE_PKG_CONFIG=ON)
  cmake -S examples/host-minimal -B "$work/host-$way" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$work/host-$way" >/dev/null
  "$work/host-$way/host-minimal" "$sample" | grep -q "Morning Bob!" ||
    fail "host-minimal built through $way does not print the sample"
  loaded=$(ldd "$work/host-$way/host-minimal" | awk '$1 == "libimfilter.so.1" {print $3}')
  [ -n "$loaded" ] && [ "$(realpath "$loaded")" = "$(realpath "/usr/lib/$multiarch/libimfilter.so.1")" ] ||
    fail "host-minimal built through $way loads [$loaded]"
  echo "host-minimal built through $way against the packages prints the sample"
done
grep -qx "imfilter_DIR:PATH=/usr/lib/$multiarch/cmake/imfilter" "$work/host-cmake/CMakeCache.txt" ||
  fail "host-minimal found another CMake package: $(grep '^imfilter_DIR' "$work/host-cmake/CMakeCache.txt")"

# Purged, the packages leave nothing: no file of theirs, no entry in the linker's cache.
for package in "${packages[@]}"; do dpkg-query -L "$package"; done | sort -u >"$work/package-files"
apt_get purge "${installed_packages[@]}"
installed_packages=()
while read -r file; do
  [ -d "$file" ] && continue
  [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after the purge"
done <"$work/package-files"
for package in "${packages[@]}"; do
  [ ! -e "/usr/share/doc/$package" ] || fail "/usr/share/doc/$package is left after the purge"
  [ -z "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" ] ||
    [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null)" == *not-installed ]] ||
    fail "dpkg still knows $package: $(dpkg-query -W -f='${Status}' "$package")"
done
! grep -q 'libimfilter\.so\.1 ' <<<"$(/sbin/ldconfig -p)" || fail "the linker's cache keeps libimfilter.so.1"
installed | cmp -s - "$work/without" || fail "the purge leaves packages: $(installed | comm -13 "$work/without" -)"
restore_removed
installed | cmp -s - "$work/before" || fail "the machine's packages differ after the removal"
echo "packages purged; the removed dependencies are back; the installed packages are as before"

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
(cd "$unpacked" && find . -type f -not -path '*/tzdata/*' | sort | sed 's/^/  /')
top=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
for file in bin/imfilter.dll include/imfilter/filter.h README.md README.txt LICENSE \
  THIRD-PARTY.md; do
  [ -f "$top/$file" ] || fail "the ZIP has no $file"
done
cmp -s "$top/LICENSE" LICENSE || fail "the ZIP's LICENSE is not the project's"
# The Windows guide has CRLF line ends throughout.
[ "$(grep -c $'\r$' "$top/README.txt")" -eq "$(wc -l <"$top/README.txt")" ] ||
  fail "README.txt has lines without CRLF"
grep -q 'bin\\imarchive.exe convert' "$top/README.txt" || fail "README.txt shows no Windows command"
# A licence text for each third-party component the ZIP carries, and the GNU texts.
for file in licenses/gcc-runtime.txt licenses/mingw-w64-runtime.txt licenses/LGPL-2.1.txt \
  licenses/GPL-3.txt; do
  [ -s "$top/$file" ] || fail "the ZIP has no $file"
done
if [ -f "$top/bin/imarchive.exe" ]; then
  for file in bin/libgcrypt-20.dll bin/libgpg-error-0.dll bin/tzdata/europe \
    bin/tzdata/windowsZones.xml licenses/libgcrypt.txt licenses/libgpg-error.txt \
    licenses/CLI11.txt licenses/nlohmann-json.txt licenses/RapidJSON.txt licenses/SQLite.txt \
    licenses/date.txt licenses/tzdata.txt licenses/CLDR.txt; do
    [ -s "$top/$file" ] || fail "the ZIP has no $file"
  done
  # Every DLL the exe imports that is not Windows' own is beside it.
  for dll in $(objdump -p "$top/bin/imarchive.exe" | sed -n 's/^\s*DLL Name: //p'); do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | bcrypt.dll | ole32.dll | shell32.dll | advapi32.dll | ws2_32.dll | user32.dll) ;;
      *) [ -f "$top/bin/$dll" ] || fail "imarchive.exe imports $dll, which is not beside it" ;;
    esac
  done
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

  # The same programs in a fresh folder without tzdata: no --tz and --tz UTC work, other
  # zones are refused with the missing folder named (a table: zone, exit status, a text the
  # output or the error shows).
  bare=$work/bare
  mkdir -p "$bare"
  cp "$top"/bin/*.exe "$top"/bin/*.dll "$bare"/
  while IFS='|' read -r zone status text; do
    arguments=(timeline "$PWD/samples/alice")
    [ -n "$zone" ] && arguments+=(--tz "$zone")
    code=0
    (cd "$bare" && wine imarchive.exe "${arguments[@]}" </dev/null >"$work/bare.out" \
      2>"$work/bare.err") || code=$?
    [ "$code" -eq "$status" ] ||
      fail "without tzdata, timeline --tz '$zone' exits $code: $(tr -d '\r' <"$work/bare.err")"
    cat "$work/bare.out" "$work/bare.err" | tr -d '\r' | grep -qF -- "$text" ||
      fail "without tzdata, timeline --tz '$zone' does not show: $text"
  done <<'EOF'
|0|"datetime":"2007-03-15T09:12:05Z"
UTC|0|"local_datetime":"2007-03-15T09:12:05+00:00"
Etc/UTC|0|"local_datetime":"2007-03-15T09:12:05+00:00"
Europe/Berlin|2|the time-zone database is missing: there is no folder
EOF
  echo "imarchive.exe without tzdata: no --tz and --tz UTC work, Europe/Berlin is refused"
else
  echo "this cross build has no imarchive.exe: the ZIP holds the DLL, its headers and README.md"
fi

echo "THIRD-PARTY.md names every component the Windows build took in:"
scripts/check-third-party.sh "$cross"

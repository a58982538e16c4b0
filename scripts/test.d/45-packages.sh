#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The installations users get, each run from its installed files:
# - `cmake --install` into a scratch prefix;
# - the three Debian packages built by debhelper from debian/: lintian finds no error or
#   warning; their contents, fields, triggers, symbols and hardening are as Debian's policy
#   asks; installed with apt into a minimal Debian in a chroot, which lacks their
#   dependencies, so that apt must bring them in; imarchive run by its full path, the manual
#   page and the completion found as a user finds them, an example host built against the
#   packages through CMake and pkg-config; then purged with what they brought in, leaving
#   nothing;
# - the Windows ZIP of the cross build, unpacked and its imarchive.exe run under wine when
#   the cross build has one, beside its tzdata folder and without it;
# - THIRD-PARTY.md against what both builds took in (scripts/check-third-party.sh).
# Nothing here depends on the PATH: the installed programs are called by their full paths.
set -euo pipefail
scripts/ensure-packages.sh @packaging

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
build=build/release
sample=samples/alice/Archive/Messages/bob/20070315-alice.dat
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
cmake --preset release >/dev/null
cmake --build --preset release

work=$(mktemp -d)
chroot_root=
# remove_chroot: its /proc unmounted first; a copy whose /proc stays mounted is left alone.
remove_chroot() {
  if mountpoint -q "$chroot_root/proc"; then "${sudo_cmd[@]}" umount "$chroot_root/proc" || return 1; fi
  "${sudo_cmd[@]}" rm -rf "$chroot_root"
  chroot_root=
}
cleanup() {
  if [ -n "$chroot_root" ]; then remove_chroot || true; fi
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

# A machine without the packages' dependencies: a minimal Debian of this machine's release in
# a chroot (debootstrap, made once into build/debian-chroot/base and copied for each run),
# with only the tools a user would use beside the packages (man, a compiler, CMake,
# pkg-config). This machine's own packages stay as they are: other builds may be using them.
# The packages are installed there with apt, which must bring in what they need.
chroot_tools=man-db,groff-base,cmake,ninja-build,gcc,libc6-dev,pkg-config
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=${IMFILTER_DEBIAN_MIRROR:-http://deb.debian.org/debian}
chroot_base=build/debian-chroot/base
chroot_stamp="$suite $mirror $chroot_tools"
if [ "$(cat "$chroot_base.made" 2>/dev/null)" != "$chroot_stamp" ]; then
  echo "making a minimal Debian $suite in $chroot_base (debootstrap, once)"
  "${sudo_cmd[@]}" rm -rf "$chroot_base" "$chroot_base.made"
  mkdir -p "$(dirname "$chroot_base")"
  "${sudo_cmd[@]}" debootstrap --variant=minbase --include="$chroot_tools" "$suite" "$chroot_base" \
    "$mirror" >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log"; fail "debootstrap"; }
  # The machine's own package sources (its updates and security releases too) in place of
  # the one debootstrap wrote.
  "${sudo_cmd[@]}" rm -f "$chroot_base/etc/apt/sources.list"
  "${sudo_cmd[@]}" cp -a /etc/apt/sources.list.d/. "$chroot_base/etc/apt/sources.list.d/"
  if [ -f /etc/apt/sources.list ]; then "${sudo_cmd[@]}" cp /etc/apt/sources.list "$chroot_base/etc/apt/"; fi
  "${sudo_cmd[@]}" rm -rf "$chroot_base/var/cache/apt/archives/"*.deb
  echo "$chroot_stamp" >"$chroot_base.made"
fi
root=build/debian-chroot/run
"${sudo_cmd[@]}" rm -rf "$root"
"${sudo_cmd[@]}" cp -a "$chroot_base" "$root"
chroot_root=$root
"${sudo_cmd[@]}" cp /etc/resolv.conf "$root/etc/resolv.conf"
# /proc for /dev/fd (bash's process substitution), unmounted before the copy goes.
"${sudo_cmd[@]}" mount -t proc proc "$root/proc"
# Commands in it as a fresh login would run them: an environment of its own.
in_root() {
  "${sudo_cmd[@]}" chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
in_root_installed() { in_root dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | awk '$1 == "ii" {print $2}' | sed 's/:[a-z0-9]*$//' | sort -u; }
"${sudo_cmd[@]}" mkdir -p "$root/tmp/imfilter/debs"
"${sudo_cmd[@]}" cp "${deb[@]}" "$root/tmp/imfilter/debs/"
"${sudo_cmd[@]}" cp -a samples examples "$root/tmp/imfilter/"
in_root apt-get update -qq >/dev/null || fail "apt-get update in the chroot"
in_root_installed >"$work/before"

# What the packages need that the minimal system lacks.
relations=$(for package in "${packages[@]}"; do
              dpkg-deb -f "${deb[$package]}" Depends Recommends | sed 's/^[A-Za-z-]*: //'
            done | tr ',|' '\n\n' | sed 's/(.*//; s/:any//; s/[[:space:]]//g' | grep -v '^$' |
            sort -u | grep -vxF -f <(printf '%s\n' "${packages[@]}"))
missing=()
for dependency in $relations; do
  grep -qx "$dependency" "$work/before" || missing+=("$dependency")
done
[ ${#missing[@]} -gt 0 ] || fail "the minimal system has every dependency: apt brings in nothing"
echo "missing before the installation: ${missing[*]}"

(cd "$root/tmp/imfilter/debs" && ls *.deb) | sed 's|^|./|' >"$work/deb-names"
mapfile -t deb_names <"$work/deb-names"
in_root sh -c "cd /tmp/imfilter/debs && apt-get install -y -qq ${deb_names[*]}" >/dev/null 2>"$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get install of the packages in the chroot"; }
in_root_installed >"$work/after"
brought=$(comm -13 "$work/before" "$work/after" | grep -vxF -f <(printf '%s\n' "${packages[@]}") | tr '\n' ' ')
for dependency in "${missing[@]}"; do
  grep -qx "$dependency" "$work/after" || fail "apt did not bring in $dependency"
done
echo "apt brought in: $brought"
# The ldconfig trigger ran: the linker's cache knows the library (by /lib/..., with /usr merged).
grep -qE "libimfilter\.so\.1 .*=> (/usr)?/lib/$multiarch/libimfilter\.so\.1$" <<<"$(in_root ldconfig -p)" ||
  fail "the linker's cache has no libimfilter.so.1 after the installation"

# imarchive by its full path, on the sample, loading the packages' library.
in_root /usr/bin/imarchive --version | grep -q "^imarchive " || fail "/usr/bin/imarchive --version"
in_root sh -c 'cd /tmp/imfilter && /usr/bin/imarchive convert "$0"' "$sample" |
  cmp -s - "$work/expected.txt" || fail "/usr/bin/imarchive converts the sample differently from the build tree"
loaded=$(in_root ldd /usr/bin/imarchive | awk '$1 == "libimfilter.so.1" {print $3}')
[ -n "$loaded" ] && [ "$(in_root realpath "$loaded")" = "$(in_root realpath "/usr/lib/$multiarch/libimfilter.so.1")" ] ||
  fail "/usr/bin/imarchive does not load the packages' library but [$loaded]"
echo "/usr/bin/imarchive runs and loads /usr/lib/$multiarch/libimfilter.so.1"

# The manual page, found by name as man finds it.
page=$(in_root man -w imarchive) || fail "man finds no page imarchive"
[ "$page" = /usr/share/man/man1/imarchive.1.gz ] || fail "man finds $page"
in_root sh -c "zcat $page | groff -man -Tutf8 -ww -z" 2>"$work/groff.log" || fail "groff fails on $page"
[ ! -s "$work/groff.log" ] || fail "groff warns about $page: $(cat "$work/groff.log")"
grep -q "imarchive convert ARCHIVE" <<<"$(in_root env MANWIDTH=80 man imarchive 2>/dev/null)" ||
  fail "man imarchive shows no synopsis"
echo "man imarchive: $page renders without warnings"

# The completion as bash-completion loads it, on demand for the command's name.
completions=$(in_root bash -c 'source /usr/share/bash-completion/bash_completion
  __load_completion imarchive || exit 1
  COMP_WORDS=(imarchive timeline --t); COMP_CWORD=2; _imarchive; echo "${COMPREPLY[*]}"') ||
  fail "bash-completion does not load a completion for imarchive"
[ "$completions" = "--to --tz" ] || fail "installed completion of 'imarchive timeline --t': $completions"
echo "bash completion: 'imarchive timeline --t' gives $completions"

# An example host built against the installed packages, both ways a host finds them.
for way in cmake pkg-config; do
  option=""
  [ "$way" = pkg-config ] && option=-DHOST_MINIMAL_USE_PKG_CONFIG=ON
  in_root sh -c "cd /tmp/imfilter && cmake -S examples/host-minimal -B host-$way -G Ninja $option &&
    cmake --build host-$way" >"$work/host-$way.log" 2>&1 ||
    { tail -n 20 "$work/host-$way.log"; fail "host-minimal does not build through $way"; }
  in_root sh -c 'cd /tmp/imfilter && "$0" "$1"' "host-$way/host-minimal" "$sample" |
    grep -q "Morning Bob!" || fail "host-minimal built through $way does not print the sample"
  echo "host-minimal built through $way against the packages prints the sample"
done
grep -qx "imfilter_DIR:PATH=/usr/lib/$multiarch/cmake/imfilter" "$root/tmp/imfilter/host-cmake/CMakeCache.txt" ||
  fail "host-minimal found another CMake package: $(grep '^imfilter_DIR' "$root/tmp/imfilter/host-cmake/CMakeCache.txt")"

# Purged with what they brought in, the packages leave nothing: no file of theirs, no entry
# in the linker's cache, no package.
for package in "${packages[@]}"; do in_root dpkg-query -L "$package"; done | sort -u >"$work/package-files"
mapfile -t taken < <(comm -13 "$work/before" "$work/after")
in_root apt-get purge -y -qq "${taken[@]}" >/dev/null 2>"$work/apt.log" ||
  { cat "$work/apt.log"; fail "apt-get purge in the chroot"; }
while read -r file; do
  in_root test -d "$file" && continue
  ! in_root test -e "$file" && ! in_root test -L "$file" || fail "$file is left after the purge"
done <"$work/package-files"
for package in "${packages[@]}"; do
  ! in_root test -e "/usr/share/doc/$package" || fail "/usr/share/doc/$package is left after the purge"
done
! grep -q 'libimfilter\.so\.1 ' <<<"$(in_root ldconfig -p)" || fail "the linker's cache keeps libimfilter.so.1"
in_root_installed | cmp -s - "$work/before" ||
  fail "the chroot's packages differ after the purge: $(in_root_installed | diff "$work/before" -)"
echo "packages purged with what they brought in: nothing is left"
remove_chroot

# --- the Windows ZIP -------------------------------------------------------------------------
source scripts/wine-setup.sh
ensure_windows_packages
scripts/fetch-cross-sources.sh
cross=build/windows-release
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release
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
    licenses/CLI11.txt licenses/nlohmann-json.txt licenses/SQLite.txt \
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

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks THIRD-PARTY.md against what builds really took in: every file of another project
# that went into a build tree's programs and libraries, named by the Debian source package
# it came from; a source package missing from the table's "Debian source" column fails.
# What is looked at, for each build tree:
#   - the headers and sources each object was compiled from (ninja's dependency log);
#   - the libraries on the link lines of imarchive and the filter, and the compiler's
#     implicit ones (libstdc++, libgcc, the C or mingw runtime) from CMake's record of it;
#   - the shared libraries the ELF files need (ldd), or the DLLs imarchive.exe imports
#     (objdump -p) that are not Windows' own;
#   - the tz database folder the Windows tool carries.
# Usage: scripts/check-third-party.sh BUILD_DIR...
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD

[ $# -gt 0 ] || { echo "usage: $0 BUILD_DIR..." >&2; exit 2; }

# The Debian source packages the table names, one a line.
listed=$(awk -F'|' '/^\| / && NR > 1 {print $3}' THIRD-PARTY.md | grep -o '`[^`]*`' | tr -d '`' |
  sort -u)
[ -n "$listed" ] || { echo "check-third-party: THIRD-PARTY.md has no table" >&2; exit 2; }

files=()  # every file of the builds' inputs and run-time needs, absolute

# take FILE: FILE went into a build.
take() { files+=("$(realpath -m "$1")"); }

for build in "$@"; do
  build=$(realpath "$build")
  [ -f "$build/CMakeCache.txt" ] || { echo "check-third-party: $build is no build tree" >&2; exit 2; }
  # Compiled sources and headers: ninja's log, one "    PATH" line per dependency.
  while read -r file; do
    case $file in /*) ;; *) file=$build/$file ;; esac
    take "$file"
  done < <(ninja -C "$build" -t deps | awk '/^    / {print $1}' | sort -u)

  # Libraries on the link lines of the programs and the filter.
  programs=()
  for name in imarchive imarchive.exe libimfilter.so.1 imfilter.dll; do
    while read -r file; do programs+=("$file"); done < <(find "$build" -name "$name" -type f \
      -not -path '*/_CPack_Packages/*' -not -path '*/packages/*' -not -path '*/tz-fault-*')
  done
  while read -r library; do
    take "$library"
  done < <(for target in imarchive imfilter; do
             ninja -C "$build" -t commands "$target" 2>/dev/null | tail -n 1
           done | tr ' ' '\n' | grep -E '^/.*\.(a|so(\.[0-9]+)*)$' | sort -u)

  # The compiler's implicit libraries and their folders, as CMake found them.
  compiler_file=$(find "$build/CMakeFiles" -maxdepth 2 -name CMakeCXXCompiler.cmake | head -n 1)
  implicit() {
    sed -n "s/^set(CMAKE_CXX_IMPLICIT_LINK_$1 \"\(.*\)\")$/\1/p" "$compiler_file" | tr ';' '\n'
  }
  mapfile -t implicit_dirs < <(implicit DIRECTORIES)
  while read -r name; do
    [ -n "$name" ] || continue
    for dir in "${implicit_dirs[@]}"; do
      for file in "$dir/lib$name.a" "$dir/lib$name.so" "$dir/lib$name.dll.a"; do
        if [ -f "$file" ]; then take "$file"; break 2; fi
      done
    done
  done < <(implicit LIBRARIES)

  # What the programs load at run time.
  for program in "${programs[@]}"; do
    case $program in
      *.exe | *.dll)
        # The mingw root: /usr/TRIPLET, TRIPLET from the name of the build's objdump.
        objdump=$(sed -n 's/^CMAKE_OBJDUMP:[A-Z]*=//p' "$build/CMakeCache.txt")
        objdump=$(basename "$objdump")
        root=/usr/${objdump%-objdump}
        # A DLL of the mingw root came from a package, and so do the DLLs it imports in
        # turn; any other is Windows' own, or the filter built here.
        pending=("$program")
        declare -A seen_dlls=()
        while [ ${#pending[@]} -gt 0 ]; do
          current=${pending[0]}
          pending=("${pending[@]:1}")
          while read -r dll; do
            [ -n "${seen_dlls[$dll]:-}" ] && continue
            seen_dlls[$dll]=1
            if [ -f "$root/bin/$dll" ]; then
              take "$root/bin/$dll"
              pending+=("$root/bin/$dll")
            fi
          done < <(objdump -p "$current" | sed -n 's/^\s*DLL Name: //p')
        done
        ;;
      *)
        while read -r library; do
          take "$library"
        done < <(ldd "$program" | awk '$3 ~ /^\// {print $3} $1 ~ /^\// {print $1}')
        ;;
    esac
  done

  # The tz database folder beside the Windows tool.
  tzdata=$(sed -n 's/^IMFILTER_CROSS_TZDATA_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ -n "$tzdata" ] && [ -d "$tzdata" ]; then
    while read -r file; do take "$file"; done < <(find "$tzdata" -type f)
  fi
done

# Each file's Debian source package: this project's own files need none; the sources
# scripts/fetch-cross-sources.sh unpacked (build/cross-sources/PACKAGE/...) and what the
# cross build made of them name theirs; dpkg knows the rest, by the path their package gave
# them (with /usr merged, /lib/... may be packaged as /usr/lib/... and the other way round).
declare -A found  # Debian source package -> one file that came from it
declare -A package_of_path
outside=()
while read -r file; do
  case $file in
    "$source_tree"/build/cross-sources/*)
      package=${file#"$source_tree"/build/cross-sources/}
      package=${package%%/*}
      [ -n "${found[$package]:-}" ] || found[$package]=$file
      ;;
    */cross-libraries/sqlite3/*) found[sqlite3]=${found[sqlite3]:-$file} ;;
    */cross-libraries/tzdata/windowsZones.xml)
      found[unicode-cldr-core]=${found[unicode-cldr-core]:-$file} ;;
    */cross-libraries/tzdata/*) found[tzdata]=${found[tzdata]:-$file} ;;
    "$source_tree"/*) ;;
    *) outside+=("$file") ;;
  esac
done < <(printf '%s\n' "${files[@]}" | sort -u)

# dpkg-query -S PATH...: "package[, package]: path" for the paths dpkg knows.
owners() {
  [ $# -gt 0 ] || return 0
  printf '%s\0' "$@" | xargs -0 dpkg-query -S 2>/dev/null | sed -n 's/^\([^:]*\)\(:[a-z0-9]*\)\{0,1\}: \(.*\)$/\1\t\3/p' || true
}
while IFS=$'\t' read -r package path; do
  package_of_path[$path]=${package%%,*}
done < <(owners "${outside[@]}")
variants=()
for file in "${outside[@]}"; do
  [ -n "${package_of_path[$file]:-}" ] && continue
  case $file in /usr/*) variants+=("${file#/usr}") ;; *) variants+=("/usr$file") ;; esac
done
while IFS=$'\t' read -r package path; do
  package_of_path[$path]=${package%%,*}
done < <(owners "${variants[@]}")
declare -A source_of_package
while IFS=$'\t' read -r package source; do
  source_of_package[$package]=$source
done < <(printf '%s\n' "${package_of_path[@]}" | sort -u |
         xargs dpkg-query -W -f='${binary:Package}\t${source:Package}\n' 2>/dev/null |
         sed 's/:[a-z0-9]*\t/\t/')
unowned=0
for file in "${outside[@]}"; do
  package=${package_of_path[$file]:-}
  if [ -z "$package" ]; then
    case $file in /usr/*) package=${package_of_path[${file#/usr}]:-} ;; *) package=${package_of_path[/usr$file]:-} ;; esac
  fi
  if [ -z "$package" ]; then
    echo "check-third-party: $file went into a build, but no Debian package holds it" >&2
    unowned=1
    continue
  fi
  source=${source_of_package[${package%%:*}]:-$package}
  [ -n "${found[$source]:-}" ] || found[$source]=$file
done

status=$unowned
for package in $(printf '%s\n' "${!found[@]}" | sort); do
  if grep -qx "$package" <<<"$listed"; then
    echo "  $package (for example ${found[$package]})"
  else
    echo "check-third-party: THIRD-PARTY.md does not name $package, which ${found[$package]} comes from" >&2
    status=1
  fi
done
exit $status

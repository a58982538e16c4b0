#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Fetches and unpacks the Debian source packages the Windows build of imarchive compiles for
# itself (cmake/ImfilterCrossLibraries.cmake): SQLite, the date library and the tz database.
# apt verifies them (signed Sources index, checksums of every file), so nothing is fetched
# around it. The source entries live in a file of their own, made from the machine's own
# binary entries. A second run finds every package unpacked and does nothing.
# Usage: scripts/fetch-cross-sources.sh [FOLDER]   (default build/cross-sources)
# Each package ends up in FOLDER/PACKAGE: the files apt fetched, the unpacked tree, `tree`
# (a link to it) and `version` (the Debian version).
set -euo pipefail
cd "$(dirname "$0")/.."
destination=${1:-build/cross-sources}
# Each source package with the binary package the Linux build uses from it: the Windows build
# takes the same release where the index still offers it, so both read the same SQLite and
# the same tz rules.
declare -A linux_binary=([sqlite3]=libsqlite3-0 [howardhinnant-date]=libhowardhinnant-date-dev
  [tzdata]=tzdata)
source_packages=(sqlite3 howardhinnant-date tzdata)

binary_entries=/etc/apt/sources.list.d/debian.sources
source_entries=/etc/apt/sources.list.d/imfilter-sources.sources
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

# A package counts as fetched once its tree is unpacked and its version written (last).
fetched() { [ -d "$destination/$1/tree/" ] && [ -s "$destination/$1/version" ]; }
wanted=()
for package in "${source_packages[@]}"; do
  fetched "$package" || wanted+=("$package")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

scripts/ensure-packages.sh @cross-sources

# The source entries: the machine's binary entries with Types: deb-src, comments left out.
if [ ! -f "$binary_entries" ]; then
  echo "fetch-cross-sources: no $binary_entries to take the source entries from" >&2
  exit 2
fi
entries=$(sed -e 's/^Types:.*/Types: deb-src/' -e '/^#/d' "$binary_entries")
if [ "$(cat "$source_entries" 2>/dev/null)" != "$entries" ]; then
  echo "fetch-cross-sources: writing $source_entries"
  printf '%s\n' "$entries" | "${sudo_cmd[@]}" tee "$source_entries" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
fi

# The versions of a source package to try, one a line: first those of the release the Linux
# build uses (the installed binary's source version, then its upstream release), then every
# other version the indexes offer, newest first.
versions_to_try() {
  local package=$1 installed offered
  installed=$(dpkg-query -W -f='${source:Version}' "${linux_binary[$package]}" 2>/dev/null || true)
  offered=$({ apt-cache showsrc --only-source "$package" 2>/dev/null || true; } |
    awk '/^Version:/ { print $2 }' | sort -Vru)
  {
    if [ -n "$installed" ]; then
      grep -Fx -- "$installed" <<<"$offered" || true
      awk -v release="${installed%-*}-" 'index($0, release) == 1' <<<"$offered"
    fi
    printf '%s\n' "$offered"
  } | awk 'NF && !seen[$0]++'
}

mkdir -p "$destination"
for package in "${wanted[@]}"; do
  folder=$destination/$package
  done_version=
  for version in $(versions_to_try "$package"); do
    echo "fetch-cross-sources: $package $version"
    rm -rf "$folder"
    mkdir -p "$folder"
    if (cd "$folder" && apt-get source -qq --only-source "$package=$version" >/dev/null); then
      done_version=$version
      break
    fi
    echo "fetch-cross-sources: $package $version could not be fetched; trying the next" >&2
  done
  if [ -z "$done_version" ]; then
    echo "fetch-cross-sources: no version of the source package $package could be fetched" >&2
    exit 1
  fi
  tree=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -printf '%f\n')
  if [ -z "$tree" ] || [ "$(printf '%s\n' "$tree" | wc -l)" -ne 1 ]; then
    echo "fetch-cross-sources: $package did not unpack into one folder: $tree" >&2
    exit 1
  fi
  ln -s "$tree" "$folder/tree"
  printf '%s\n' "$done_version" >"$folder/version"
done

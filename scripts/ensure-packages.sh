#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages that are not installed yet (as root, after one apt-get update).
# Each argument is a package or @LIST, a list of packages in scripts/packages/LIST (one a line,
# `#` comments, `@OTHER` takes in another list).
# Usage: scripts/ensure-packages.sh @LIST|PACKAGE...
set -euo pipefail
lists=$(cd "$(dirname "$0")" && pwd)/packages

declare -A seen_lists
packages=()
# add_list NAME: the packages of scripts/packages/NAME and of the lists it takes in.
add_list() {
  local name=$1 line
  [ -n "${seen_lists[$name]:-}" ] && return 0
  seen_lists[$name]=1
  if [ ! -f "$lists/$name" ]; then
    echo "ensure-packages: no package list $lists/$name" >&2
    exit 2
  fi
  while read -r line; do
    line=${line%%#*}
    line=${line//[[:space:]]/}
    case $line in
      "") ;;
      @*) add_list "${line#@}" ;;
      *) packages+=("$line") ;;
    esac
  done <"$lists/$name"
}
for argument in "$@"; do
  case $argument in
    @*) add_list "${argument#@}" ;;
    *) packages+=("$argument") ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
stamp=/tmp/.imfilter-apt-updated
if [ ! -f "$stamp" ]; then
  "${sudo_cmd[@]}" apt-get update -qq
  touch "$stamp"
fi
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The README's first command on a machine that has never built the tool: the tool's own
# packages that are quick to reinstall are removed, the tool's build tree is deleted, and
# scripts/run-sample.sh runs as a newcomer would run it. It must install those packages again
# itself and print the sample conversation. Removing packages changes the machine, so the
# stage does it only as root in CI (CI=true) and skips anywhere else.
set -euo pipefail
if [ "${CI:-}" != true ] || [ "$(id -u)" -ne 0 ]; then
  echo "skipped: this stage removes Debian packages, so it runs only as root with CI=true"
  exit 0
fi

# Packages only the tool's build needs, each small. One that another installed package depends
# on stays (dpkg refuses to remove it, and nothing else is taken along).
quick=(libcli11-dev nlohmann-json3-dev libgcrypt20-dev)
# Whatever happens below, the machine is left with every package the tool needs.
trap 'scripts/ensure-packages.sh @tool >/dev/null' EXIT

removed=()
for package in "${quick[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || continue
  if dpkg --no-act --purge "$package" >/dev/null 2>&1; then
    dpkg --purge "$package" >/dev/null
    removed+=("$package")
  else
    echo "kept $package: another installed package depends on it"
  fi
done
echo "removed: ${removed[*]:-nothing}"
rm -rf build/tool

output=$(scripts/run-sample.sh 2>&1) || {
  echo "$output"
  echo "scripts/run-sample.sh failed on a fresh machine"
  exit 1
}
status=0
for line in "03/15/2007        alice" "alice (9:12:05 AM GMT): Morning Bob! Did you get the tickets?"; do
  if ! grep -qF -- "$line" <<<"$output"; then
    echo "the sample conversation lacks: $line"
    status=1
  fi
done
for package in "${removed[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    echo "scripts/run-sample.sh did not install $package again"
    status=1
  fi
done
[ "$status" -eq 0 ] || { echo "$output"; exit 1; }
echo "scripts/run-sample.sh installed ${removed[*]:-nothing} again and printed the sample conversation"

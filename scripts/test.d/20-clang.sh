#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The same suite built with clang, warnings as errors.
set -euo pipefail
scripts/ensure-packages.sh @clang
cmake --preset clang
cmake --build --preset clang
ctest --preset clang -j "$(nproc)"

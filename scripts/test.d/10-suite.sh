#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main build with g++ and warnings as errors, and the whole CTest suite.
set -euo pipefail
scripts/ensure-packages.sh @tests
cmake --preset gcc
cmake --build --preset gcc
ctest --preset gcc -j "$(nproc)"

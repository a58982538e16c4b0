#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The main build with g++ and warnings as errors, and the whole CTest suite.
set -euo pipefail
scripts/ensure-packages.sh @tests
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON
cmake --build build/gcc
ctest --test-dir build/gcc --output-on-failure -j "$(nproc)"

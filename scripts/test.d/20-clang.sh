#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The same suite built with clang, warnings as errors.
set -euo pipefail
scripts/ensure-packages.sh @clang
cmake -S . -B build/clang -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON
cmake --build build/clang
ctest --test-dir build/clang --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# The main build with g++ and warnings as errors, and the whole CTest suite.
set -euo pipefail
scripts/ensure-packages.sh cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev \
  libcli11-dev nlohmann-json3-dev libgcrypt20-dev
# The example host is also built through the installed imfilter.pc.
scripts/ensure-packages.sh pkg-config
cmake -S . -B build/gcc -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON
cmake --build build/gcc
ctest --test-dir build/gcc --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Benchmarks: the filter against the least work per byte its interface allows. Builds an
# optimised tree in build/bench, runs the throughput benchmarks (each kind of archive through
# the filter and through the floor, with the ratios), then counts instructions per byte under
# callgrind. Arguments go to the benchmark binary (for example --benchmark_filter=plain).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake ninja-build g++ libbenchmark-dev libgcrypt20-dev valgrind
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_BUILD_TESTS=OFF \
  -DIMFILTER_BENCH=ON >/dev/null
cmake --build build/bench --target imfilter_bench imfilter_bench_count
build/bench/bench/imfilter_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true "$@"
echo
bench/instructions.sh build/bench/bench/imfilter_bench_count

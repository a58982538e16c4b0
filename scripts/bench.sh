#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Benchmarks: the filter and the tool against the least work per byte the filter's interface
# allows, every measured goal in one run. Builds an optimised tree in build/bench, runs the
# filter against its call-matched floor (bench/filter-bench.sh: throughput and instructions for
# each kind of archive, and one table of both ratios beside their goals), then times the tool's
# conversions against the floor (bench/tool-bench.sh, 256 MiB unless TOOL_BENCH_SIZES says
# otherwise) and the timeline's memory and rate and the batch's scaling
# (bench/scale-bench.sh), and carve at one thread against the floor, with its hard inputs
# (bench/carve-bench.sh). Arguments go to the benchmark binary (for example
# --benchmark_filter=plain).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs);" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
scripts/ensure-packages.sh @benchmarks
cmake --preset bench >/dev/null
cmake --build build/bench --target imfilter_bench imfilter_bench_count imarchive
IMFILTER_BENCH_ARGS="$*" bench/filter-bench.sh build/bench
echo
TOOL_BENCH_SIZES=${TOOL_BENCH_SIZES:-256} bench/tool-bench.sh
echo
bench/scale-bench.sh
echo
CARVE_BENCH_TREE=build/bench CARVE_BENCH_JOBS=1 bench/carve-bench.sh

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The whole suite built with clang under AddressSanitizer and UndefinedBehaviorSanitizer; any
# finding aborts the test that caused it.
set -euo pipefail
scripts/ensure-packages.sh @clang
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
cmake --preset sanitize
cmake --build --preset sanitize
ctest --preset sanitize -j "$(nproc)"

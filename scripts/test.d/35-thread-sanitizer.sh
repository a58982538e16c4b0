#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# imarchive batch converts archives and carve scans windows of an image on several threads, and
# convert -o FILE hashes the archive beside the conversion: the tool and those tests built with
# clang under ThreadSanitizer, and run. A data race stops the tool with exit code 66, which
# fails the test that ran it.
set -euo pipefail
scripts/ensure-packages.sh @clang
build=build/tsan
cmake --preset tsan
cmake --build "$build" --target imarchive imarchive_tests
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -R '^(Batch|CaseIndex|Carve|ConvertDigest)' -j "$(nproc)"

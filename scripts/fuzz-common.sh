# SPDX-License-Identifier: Apache-2.0
# Shared by the fuzz smoke stage and the fuzz campaign (sourced, not run): builds the libFuzzer
# targets and knows each target's corpus, dictionary and options.
#
#   fuzz_build             configures and builds build/fuzz (clang, ASan, UBSan, libFuzzer)
#   fuzz_build_fast        configures and builds build/fuzz-fast: libFuzzer with edge coverage
#                          only and no sanitizer, several times as fast (the campaign's build)
#   fuzz_targets           the target names: every fuzz/fuzz_*.cpp
#   fuzz_binary TARGET [DIR]  the program of TARGET in build DIR (default build/fuzz)
#   fuzz_arguments TARGET  libFuzzer options of TARGET: its fuzz/TARGET.dict and the flags in
#                          fuzz/TARGET.options, one per line
#   fuzz_seed_dirs TARGET  the committed corpus and the regression inputs of TARGET

fuzz_build_dir=build/fuzz
fuzz_fast_build_dir=build/fuzz-fast

# fuzz_configure_and_build DIR CMAKE-OPTION...
fuzz_configure_and_build() {
  local dir=$1
  shift
  scripts/ensure-packages.sh @fuzzing
  cmake -S . -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON -DIMFILTER_FUZZ=ON "$@" >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$dir" --target $(fuzz_targets)
}

fuzz_build() {
  fuzz_configure_and_build "$fuzz_build_dir" -DIMFILTER_SANITIZE=address,undefined \
    -DIMFILTER_FUZZ_COVERAGE=full
}

# Without AddressSanitizer a run takes a fifth of the time, and without the tracing of
# comparisons and indirect calls half of the rest (cmake/ImfilterSanitizers.cmake). What the
# sanitizers alone would see is looked for afterwards: the campaign replays every input it
# kept and every finding through the sanitized build.
fuzz_build_fast() {
  fuzz_configure_and_build "$fuzz_fast_build_dir" -DIMFILTER_SANITIZE=none \
    -DIMFILTER_FUZZ_COVERAGE=edges
}

fuzz_targets() {
  local source
  for source in fuzz/fuzz_*.cpp; do basename "$source" .cpp; done
}

fuzz_binary() { echo "${2:-$fuzz_build_dir}/fuzz/$1"; }

fuzz_arguments() {
  local target=$1
  # A finding, not a slow input, is what a stuck read looks like: ten seconds is far beyond any
  # honest input. Leaks are findings too.
  echo "-timeout=10 -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1"
  [ -f "fuzz/$target.dict" ] && echo "-dict=fuzz/$target.dict"
  [ -f "fuzz/$target.options" ] && grep -v '^#' "fuzz/$target.options"
  return 0
}

fuzz_seed_dirs() {
  local target=$1
  echo "fuzz/corpus/$target"
  [ -d "tests/regressions/$target" ] && echo "tests/regressions/$target"
  return 0
}

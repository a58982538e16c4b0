# Shared by the fuzz smoke stage and the fuzz campaign (sourced, not run): builds the libFuzzer
# targets and knows each target's corpus, dictionary and options.
#
#   fuzz_build             configures and builds build/fuzz (clang, ASan, UBSan, libFuzzer)
#   fuzz_targets           the target names: every fuzz/fuzz_*.cpp
#   fuzz_arguments TARGET  libFuzzer options of TARGET: its fuzz/TARGET.dict and the flags in
#                          fuzz/TARGET.options, one per line
#   fuzz_seed_dirs TARGET  the committed corpus and the regression inputs of TARGET

fuzz_build_dir=build/fuzz

fuzz_build() {
  scripts/ensure-packages.sh cmake ninja-build clang-14 libclang-rt-14-dev libgtest-dev \
    libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libgcrypt20-dev
  cmake -S . -B "$fuzz_build_dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMFILTER_WERROR=ON -DIMFILTER_FUZZ=ON >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$fuzz_build_dir" --target $(fuzz_targets)
}

fuzz_targets() {
  local source
  for source in fuzz/fuzz_*.cpp; do basename "$source" .cpp; done
}

fuzz_binary() { echo "$fuzz_build_dir/fuzz/$1"; }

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

# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Sourced by the benchmark scripts: the profiles they read, made with the programs of the
# benchmark build in $tree.
# shellcheck disable=SC2154 # tree is set by the script that sources this

# corpus_profiles MESSAGES PARTNERS CORPUS WORDS makes the profiles of a corpus of MESSAGES
# messages over PARTNERS partners in CORPUS/profiles (bench/case-corpus.py through
# make-samples), and writes the line case-corpus.py prints (a common word and a rarer one) to
# WORDS.
corpus_profiles() {
  local messages=$1 partners=$2 corpus=$3 words=$4 description
  python3 bench/case-corpus.py "$messages" "$partners" "$corpus/descriptions" >"$words"
  for description in "$corpus"/descriptions/*.txt; do
    "$tree/tools/make-samples/make-samples" "$description" "$corpus/profiles" >/dev/null
  done
  rm -rf "$corpus/descriptions"
}

# plain_profile PROFILE MIB ARCHIVES USER makes, unless PROFILE is there already, a profile of
# USER of about MIB MiB of generated archives (the "plain" kind of bench/bench_archives)
# spread over ARCHIVES archives, one partner each.
plain_profile() {
  local profile=$1 mib=$2 archives=$3 user=$4 per i
  per=$(((mib + archives - 1) / archives))
  [ ! -d "$profile" ] || return 0
  for i in $(seq -w 1 "$archives"); do
    mkdir -p "$profile/Archive/Messages/p$i"
    "$tree/bench/imfilter_bench_archive" plain "$per" \
      "$profile/Archive/Messages/p$i/20070315-$user.dat"
  done
}

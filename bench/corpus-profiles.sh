# SPDX-License-Identifier: Apache-2.0
# shellcheck shell=bash
# Sourced by the benchmark scripts: corpus_profiles MAKE_SAMPLES MESSAGES PARTNERS CORPUS WORDS
# makes the profiles of a corpus of MESSAGES messages over PARTNERS partners in
# CORPUS/profiles (bench/case-corpus.py through the program MAKE_SAMPLES), and writes the line
# case-corpus.py prints (a common word and a rarer one) to WORDS.
corpus_profiles() {
  local make_samples=$1 messages=$2 partners=$3 corpus=$4 words=$5 description
  python3 bench/case-corpus.py "$messages" "$partners" "$corpus/descriptions" >"$words"
  for description in "$corpus"/descriptions/*.txt; do
    "$make_samples" "$description" "$corpus/profiles" >/dev/null
  done
  rm -rf "$corpus/descriptions"
}

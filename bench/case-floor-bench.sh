#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The case index, its search and the timeline of a profile against what SQLite and the tool's
# own batch take for the same work, each pair measured side by side in this run (not a test).
# For each size of CASE_FLOOR_MESSAGES (default "1000000 4000000" messages, written by
# bench/case-corpus.py through make-samples over 128 partners and 30 days: 3,840 archives):
#
#   index     `imarchive index PROFILE -j CASE_FLOOR_JOBS` over SQLite's own floor: the same
#             texts (read from the case just made) loaded into a table of the case's FTS5 schema
#             by the sqlite3 shell in one transaction. Goal <= 1.2.
#   search    `imarchive search CASE WORD --to jsonl` printing every hit of the corpus's most
#             common word, over the same SQL (the tool's, with its parameters written in) in
#             the sqlite3 shell, its rows to /dev/null. Goal <= 1.2.
#   timeline  `imarchive timeline PROFILE --to jsonl` over `imarchive batch PROFILE --to text
#             -j 1`, one thread each. Goal <= 1.5, flat in size.
#
# Each pair runs CASE_FLOOR_REPEATS times in turn (default 3; the searches 5 times that), and
# the ratio is that of the medians. With BENCH_TABLE set, each row is appended to that file
# (tab-separated: what, measured, goal, verdict) for scripts/bench.sh to print in one table.
#
# Usage: bench/case-floor-bench.sh [IMARCHIVE]   CASE_FLOOR_DIR keeps the corpora and cases
#                                               (default a temporary directory, removed after)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh @benchmarks
tree=build/bench
imarchive=${1:-$tree/tools/imarchive/imarchive}
sizes=${CASE_FLOOR_MESSAGES:-1000000 4000000}
jobs=${CASE_FLOOR_JOBS:-4}
repeats=${CASE_FLOOR_REPEATS:-3}
partners=128
user=benchmark_user
index_goal=1.2
search_goal=1.2
timeline_goal=1.5

cmake --preset bench >/dev/null
targets=(make-samples)
[ -n "${1:-}" ] || targets+=(imarchive)
cmake --build "$tree" --target "${targets[@]}" >/dev/null

# shellcheck source=bench/work-folder.sh
source bench/work-folder.sh
work_folder "${CASE_FLOOR_DIR:-}"
# shellcheck source=bench/profiles.sh
source bench/profiles.sh

# seconds COMMAND...: the wall time of one run in seconds, the command's output discarded.
# Exit status 3 (read, with anomalies) counts as a run.
seconds() {
  local start stop status=0
  start=$(date +%s%N)
  "$@" >/dev/null 2>"$work/stderr" || status=$?
  stop=$(date +%s%N)
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then
    cat "$work/stderr" >&2
    echo "failed ($status): $*" >&2
    exit 1
  fi
  awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.4f\n", (b - a) / 1e9}'
}
# shellcheck source=bench/median.sh
source bench/median.sh
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN {print a <= b ? "met" : "MISSED"}'; }

# The floor of the index: the case's full-text table alone, filled from the case's texts in
# one transaction, with the case's page size, journal and cache.
floor_sql() {
  cat <<EOF
PRAGMA page_size = 16384;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA cache_size = -262144;
ATTACH '$1' AS source;
CREATE TABLE messages (id INTEGER PRIMARY KEY, text TEXT);
CREATE VIRTUAL TABLE message_words USING fts5(
  text, content = 'messages', content_rowid = 'id',
  tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO message_words (message_words, rank) VALUES ('automerge', 8);
BEGIN;
INSERT INTO message_words (rowid, text) SELECT id, text FROM source.messages;
COMMIT;
EOF
}
# The search's SQL as the tool runs it without a limit or a filter (case/search_query.cpp).
search_sql() {
  cat <<EOF
SELECT m.time, m.kind, m.direction, m.sender, s.partner, s.folder, s.local_user, s.profile,
  s.path, s.version, m.offset, s.sha256, highlight(message_words, 0, char(1), char(2))
FROM message_words AS f JOIN messages AS m ON m.id = f.rowid JOIN sources AS s ON s.id = m.source
WHERE message_words MATCH '$1' AND (NULL IS NULL OR s.partner = NULL)
  AND (NULL IS NULL OR m.sender = NULL) AND (NULL IS NULL OR s.folder = NULL COLLATE NOCASE)
  AND (NULL IS NULL OR m.time >= NULL) AND (NULL IS NULL OR m.time <= NULL)
ORDER BY m.time, s.path, s.version, m.offset;
EOF
}
run_floor() {
  rm -f "$2" "$2-wal" "$2-shm"
  floor_sql "$1" | sqlite3 "$2"
}
run_index() {
  rm -f "$2" "$2-wal" "$2-shm"
  "$imarchive" index "$1" -o "$2" -j "$jobs" -q
}
run_batch() {
  rm -rf "$2"
  "$imarchive" batch "$1" --to text -o "$2" -j 1 -q
}
# shellcheck source=bench/table-row.sh
source bench/table-row.sh



echo "machine: $(nproc) threads; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Each measure's ratios, one per size, in the order of the sizes.
index_ratios=""
search_ratios=""
timeline_ratios=""
for messages in $sizes; do
  corpus=$work/corpus-$messages
  profile=$corpus/profiles/$user
  if [ ! -d "$profile" ]; then
    corpus_profiles "$messages" "$partners" "$corpus" "$corpus-words.txt"
  fi
  read -r common _ <"$corpus-words.txt"
  cat "$profile"/Archive/*/*/*.dat >/dev/null  # into the page cache
  case=$corpus/case.sqlite
  floor=$corpus/floor.sqlite
  declare -A times=()
  for _ in $(seq "$repeats"); do
    times[index]+="$(seconds run_index "$profile" "$case") "
    times[floor]+="$(seconds run_floor "$case" "$floor") "
    times[timeline]+="$(seconds "$imarchive" timeline "$profile" --to jsonl -o "$corpus/t.jsonl") "
    rm -f "$corpus/t.jsonl"
    times[batch]+="$(seconds run_batch "$profile" "$corpus/batch") "
    rm -rf "$corpus/batch"
  done
  search_sql "$common" >"$corpus/search.sql"
  hits=$("$imarchive" search "$case" "$common" --to jsonl | wc -l)
  for _ in $(seq $((repeats * 5))); do
    times[search]+="$(seconds "$imarchive" search "$case" "$common" --to jsonl -o /dev/null) "
    times[shell]+="$(seconds sqlite3 "$case" ".read $corpus/search.sql") "
  done
  for measure in index floor timeline batch search shell; do
    times[$measure]=$(median "${times[$measure]}")
  done
  echo "$messages messages ($(du -sm "$profile" | cut -f1) MiB of archives," \
    "$(stat -c %s "$case") bytes of case), medians of $repeats:"
  echo "  index -j $jobs ${times[index]} s, its floor in the sqlite3 shell ${times[floor]} s"
  echo "  search '$common' ($hits hits) ${times[search]} s, the same SQL in the shell" \
    "${times[shell]} s"
  echo "  timeline --to jsonl ${times[timeline]} s, batch --to text -j 1 ${times[batch]} s"
  index_ratios+=" $(ratio "${times[index]}" "${times[floor]}")"
  search_ratios+=" $(ratio "${times[search]}" "${times[shell]}")"
  timeline_ratios+=" $(ratio "${times[timeline]}" "${times[batch]}")"
  rm -f "$case" "$case-wal" "$case-shm" "$floor" "$floor-wal" "$floor-shm"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# One row of a measure: its ratios at every size, "a / b", met when every one meets the goal.
row() {
  local what=$1 goal=$2 verdict=met values="" value names="" messages
  for value in $3; do
    values+="${values:+ / }$value"
    [ "$(at_most "$value" "$goal")" = met ] || verdict=MISSED
  done
  for messages in $sizes; do
    names+="${names:+ / }$(awk -v n="$messages" 'BEGIN {printf "%g M", n / 1e6}')"
  done
  table_row "$what, $names" "$values" "<= $goal" "$verdict"
}
echo
row "index over SQLite's own floor" "$index_goal" "$index_ratios"
row "search (every hit of a common word) over the sqlite3 shell" "$search_goal" "$search_ratios"
row "timeline --to jsonl over batch --to text, one thread each" "$timeline_goal" \
  "$timeline_ratios"

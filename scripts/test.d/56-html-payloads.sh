#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Nothing planted in an input runs as script in any HTML page imarchive writes. Payloads go
# into every string of an archive (the local user, the partner, the senders, the texts) and
# into every text column of a case (sources, messages, runs) and its tags; each page (convert,
# batch and its index, carve, search, report of a profile, of a case and of its tagged
# messages) is loaded in headless Chromium, and a payload that ran would mark the page's root element (data-ran), which the
# DOM Chromium dumps after loading would show. The pages must hold no planted element either.
set -euo pipefail
scripts/ensure-packages.sh @html-payloads
tool=$(scripts/build-imarchive.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root

status=0
fail() { echo "html payloads: $1"; status=1; }

# What a payload does when it runs; the text of the payloads never holds it as it would read
# in the DOM (data-ran="...").
run='document.documentElement.dataset.ran=1'
element="<img src=x onerror=$run>"
script="<script>$run</script>"
attribute="\" onmouseover=$run x=\"' onfocus=$run autofocus x='"
# A name holds no white space (nor a slash, in a folder's name): markup that would show.
name="\"'><marquee>eve&amp;"

cat >"$work/payloads.txt" <<PROFILE
user mallory<i>

archive Messages/$name 20070401
10:00:00 me: unclosed $element <img src=x onerror=$run x=
10:00:01 $name: $attribute <svg onload=$run
archive Conferences/$name 20070402
10:00:00 * $name joined
10:00:01 $name: <iframe src=javascript:$run
PROFILE
cmake --build build/tool --target make-samples >"$work/make-samples.log" 2>&1 ||
  { cat "$work/make-samples.log"; exit 1; }
build/tool/tools/make-samples/make-samples "$work/payloads.txt" "$work/profile" >/dev/null
profile="$work/profile/mallory<i>"

# ok COMMAND...: runs an imarchive command that may find anomalies (exit 3) or no hits (1 for
# search); anything else is a failure of the stage.
ok() {
  local code=0
  "$tool" "$@" >>"$work/runs.log" 2>&1 || code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 3 ] || fail "exit $code: $*"
}

pages=()
archive=$(find "$profile" -name '*.dat' | sort | head -n 1)
ok convert "$archive" --to html -o "$work/convert.html"
pages+=("$work/convert.html")
ok batch "$profile" --to html -o "$work/batch" -q
while IFS= read -r page; do pages+=("$page"); done < <(find "$work/batch" -name '*.html' | sort)
ok carve "$archive" --to html -o "$work/carve.html" --user "mallory<i>"
pages+=("$work/carve.html")
ok report "$profile" -o "$work/report-profile.html" --case "$element" --examiner "$script" \
  --title "$attribute"
pages+=("$work/report-profile.html")
ok index "$profile" -o "$work/case.sqlite" -q
ok search "$work/case.sqlite" unclosed --to html -o "$work/search-profile.html"
pages+=("$work/search-profile.html")

# Every text column of the case, planted; the full-text tables made again from the texts.
python3 - "$work/case.sqlite" "$element $script $attribute" <<'PLANT'
import sqlite3, sys
case, payload = sys.argv[1], sys.argv[2]
db = sqlite3.connect(case)
columns = {
    "sources": ["profile", "path", "sha256", "modified", "folder", "partner", "local_user",
                "file_date", "anomalies"],
    "messages": ["kind", "direction", "sender", "text"],
    "runs": ["tool_version", "filter_version", "command_line", "started", "ended", "status"],
}
for table, names in columns.items():
    for name in names:
        db.execute(f"UPDATE {table} SET {name} = ? || ' planted ' || rowid", (payload,))
db.execute("UPDATE sources SET anomalies = json_array(?)", (payload,))
for table in ("message_words", "message_trigrams"):
    db.execute(f"INSERT INTO {table} ({table}) VALUES ('rebuild')")
db.commit()
db.close()
PLANT
ok search "$work/case.sqlite" planted --to html -o "$work/search-case.html" --tz Europe/Berlin
pages+=("$work/search-case.html")
ok report "$work/case.sqlite" -o "$work/report-case.html" --tz Europe/Berlin
pages+=("$work/report-case.html")
# Tags with planted names, notes and examiners; their report, with a case id that would end
# its CSS string and style, and the hits with their context, linked to the documents.
ok tag "$work/case.sqlite" planted --tag "$element" --note "$script" --examiner "$attribute"
ok report "$work/case.sqlite" --tag "$element" --context 2 -o "$work/report-tagged.html" \
  --case "$element\"}</style>$script"
pages+=("$work/report-tagged.html")
ok search "$work/case.sqlite" planted --tag "$element" -C 1 --to html --batch "$work/batch" \
  -o "$work/search-context.html"
pages+=("$work/search-context.html")

for page in "${pages[@]}"; do
  [ -s "$page" ] || { fail "$page was not written"; continue; }
  if grep -qE '<(img|script|svg|iframe|marquee)[ >]' "$page"; then
    fail "$(basename "$page") holds a planted element"
  fi
  timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d -p "$work")" \
    "${sandbox[@]}" --dump-dom "file://$page" >"$work/page.dom" 2>"$work/chromium.log" ||
    { cat "$work/chromium.log"; fail "Chromium did not load $page"; continue; }
  # Every page shows some planted text as text: a message, a sender, or a room's name.
  grep -q 'planted\|onerror\|mallory\|marquee' "$work/page.dom" ||
    fail "$(basename "$page"): Chromium shows none of the planted text"
  grep -q 'data-ran=' "$work/page.dom" && fail "$(basename "$page"): a planted script ran"
done
[ $status -eq 0 ] && echo "html payloads: ${#pages[@]} pages, no planted script ran"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The case report as an examiner prints it: imarchive indexes the sample profile and writes
# its report, headless Chromium prints the report to PDF, and pdftotext reads the pages back:
# the cover's case details and every input's SHA-256, each conversation from a page of its own
# with page numbers, its days and participants, the messages with UTC and local time and their
# direction and kind, and hostile names shown as text; and the
# report as a folder of pages, its contents and a continued page printed alike.
set -euo pipefail
scripts/ensure-packages.sh @report
tool=$(scripts/build-imarchive.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root

status=0
fail() { echo "report: $1"; status=1; }

# print HTML PDF: the page as headless Chromium prints it, without its own header and footer.
print() {
  timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d -p "$work")" \
    "${sandbox[@]}" --no-pdf-header-footer --print-to-pdf="$2" "file://$1" \
    >"$work/chromium.log" 2>&1 || { cat "$work/chromium.log"; exit 1; }
}

# expect FILE TEXT...: each TEXT occurs in FILE.
expect() {
  local file=$1
  shift
  for text in "$@"; do
    grep -qF -- "$text" "$file" || fail "$(basename "$file") lacks: $text"
  done
}

"$tool" index samples/alice -o "$work/case.sqlite" >/dev/null
"$tool" search "$work/case.sqlite" cafe >"$work/cafe.txt"
expect "$work/cafe.txt" "Dinner first at the [[Café]] Müller?" "Archive/Messages/bob/20070315-alice.dat"

"$tool" report "$work/case.sqlite" -o "$work/report.html" --case "CASE-2007-15" \
  --examiner "A. Examiner" --title "Exhibit AB/1: messages of alice" --tz Europe/Berlin
print "$work/report.html" "$work/report.pdf"
pdftotext -layout "$work/report.pdf" "$work/report.txt"
# The text as it flows, each cell's lines joined, for messages a narrow column wraps.
pdftotext "$work/report.pdf" - | tr '\n' ' ' >"$work/report-flow.txt"
# And without spaces, for Japanese, which a line may break anywhere without one.
tr -d ' ' <"$work/report-flow.txt" >"$work/report-unspaced.txt"
pages=$(pdfinfo "$work/report.pdf" | awk '/^Pages:/ {print $2}')
# A conversation per partner and room, across its days.
conversations=$(find samples/alice -name '*.dat' -printf '%h\n' | sort -u | wc -l)
# The cover, the contents, then each conversation from a page of its own: each page after the
# contents starts with a conversation's heading, or goes on with one.
[ "$pages" -ge $((conversations + 2)) ] || fail "$pages pages, fewer than $((conversations + 2))"
headed=$(pdftotext -layout "$work/report.pdf" - | grep -cE '^ *[0-9]+\. (Conversation with|Conference room|Mobile messages with) [^,]*$')
[ "$headed" -eq "$conversations" ] || fail "$headed conversations headed, not $conversations"
expect "$work/report.txt" "Exhibit AB/1: messages of alice" "CASE-2007-15" "A. Examiner" \
  "Page 1 of $pages" "Page $pages of $pages" "Contents" "Conversation with bob" \
  "Conference room book-club" "2007-03-15T09:13:30Z" "2007-03-15T10:13:30+01:00" \
  "Days (Europe/Berlin)" "2007-03-15" "2007-03-16" "Participants"
expect "$work/report-unspaced.txt" "ラーメン最高"
expect "$work/report-flow.txt" "Dinner first at the Café Müller?" "Γνῶθι σεαυτόν" \
  "Direction and kind" "received Message Received" "sent Message Sent" \
  "conference Conference Join"
while read -r hash _; do
  expect "$work/report.txt" "$hash"
done < <(find samples/alice -name '*.dat' -exec sha256sum {} +)

# The same report as a folder of pages of at most 3 messages: the contents page and a page that
# goes on with a conversation print as the file does, each with its own page numbers.
"$tool" report "$work/case.sqlite" -o "$work/pages" --page-messages 3 --case "CASE-2007-15" \
  --title "Exhibit AB/1: messages of alice" --tz Europe/Berlin
print "$work/pages/index.html" "$work/contents.pdf"
pdftotext -layout "$work/contents.pdf" "$work/contents.txt"
expect "$work/contents.txt" "Exhibit AB/1: messages of alice" "CASE-2007-15" "Contents" \
  "Conversation with bob" "Page 1 of"
continued=$(find "$work/pages" -name 'conversation-*-2.html' | sort | head -1)
[ -n "$continued" ] || fail "no conversation goes on over a second page"
print "$continued" "$work/continued.pdf"
pdftotext -layout "$work/continued.pdf" "$work/continued.txt"
expect "$work/continued.txt" "(page 2)" "CASE-2007-15" "Page 1 of"
grep -q "Offset" "$work/continued.txt" || fail "the continued page has no message table"

# Hostile names and text print as what they are.
cat >"$work/hostile.txt" <<'PROFILE'
user mallory

archive Messages/<b>eve&amp;'" 20070401
10:00:00 <b>eve&amp;'": kept: & &amp; &lt; " ' > then <script src=x onerror=alert(1) --
PROFILE
cmake --build build/tool --target make-samples >"$work/make-samples.log" 2>&1 ||
  { cat "$work/make-samples.log"; exit 1; }
build/tool/tools/make-samples/make-samples "$work/hostile.txt" "$work/hostile" >/dev/null
"$tool" report "$work/hostile/mallory" -o "$work/hostile.html" --case '<i>x</i>'
grep -q '<script' "$work/hostile.html" && fail "hostile.html holds a script element"
print "$work/hostile.html" "$work/hostile.pdf"
pdftotext -layout "$work/hostile.pdf" "$work/hostile-pdf.txt"
expect "$work/hostile-pdf.txt" "<i>x</i>" "Conversation with <b>eve&amp;'\"" \
  "kept: & &amp; &lt; \" ' >" "<script src=x"
[ $status -eq 0 ] && echo "report: $pages pages, every expected text found"
exit $status

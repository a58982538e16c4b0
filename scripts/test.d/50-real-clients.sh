#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Real clients read what imarchive writes: headless Chromium loads each HTML page and
# LibreOffice Writer opens each RTF document, for every sample archive, a hostile one and
# damaged ones; the text each shows, title block and notes on the damage included, must be
# the text conversion of the same archive. LibreOffice Calc opens each spreadsheet of the
# timeline and of search (of the samples and of values a spreadsheet would mistake for
# numbers, formulas or dates) and must show each cell as the CSV writes it, the times as dates.
set -euo pipefail
scripts/ensure-packages.sh @real-clients
tool=$(scripts/build-imarchive.sh)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The hostile archive is written by make-samples from its description.
cmake --build build/tool --target make-samples >"$work/make-samples.log" 2>&1 ||
  { cat "$work/make-samples.log"; exit 1; }
build/tool/tools/make-samples/make-samples tools/tests/data/hostile-profile.txt "$work/hostile" \
  >/dev/null

# Damaged archives made of a sample: a junk tail, a record cut short, a file renamed to the
# next day (messages out of the day, and the full date beside each) and a name with no date.
sample=samples/alice/Archive/Messages/bob/20070315-alice.dat
damaged=$work/damaged/Archive/Messages
mkdir -p "$damaged/junk" "$damaged/cut" "$damaged/renamed" "$damaged/undated"
{ cat "$sample"; printf 'JUNKJUNKJU'; } >"$damaged/junk/20070315-alice.dat"
head -c -20 "$sample" >"$damaged/cut/20070315-alice.dat"
cp "$sample" "$damaged/renamed/20070316-alice.dat"
cp "$sample" "$damaged/undated/2007-alice.dat"

sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)  # Chromium's sandbox refuses to run as root

status=0
# convert ARGUMENTS...: a conversion that found anomalies (exit status 3) has still converted.
convert() {
  local code=0
  "$tool" convert "$@" 2>>"$work/anomalies.log" || code=$?
  [ "$code" -eq 0 ] || [ "$code" -eq 3 ]
}
# compare CLIENT MODE RENDERED EXPECTED NAME: what the client showed against the text conversion.
compare() {
  if python3 scripts/compare-rendered-text.py "$2" "$3" "$4"; then
    echo "$1: $5 as expected"
  else
    echo "$1: $5 differs"
    status=1
  fi
}

mkdir -p "$work/rtf" "$work/lo"
index=0
while IFS= read -r archive; do
  index=$((index + 1))
  name=$index-$(basename "$(dirname "$archive")")
  convert "$archive" -o "$work/$name.txt"
  convert "$archive" --to html -o "$work/$name.html"
  convert "$archive" --to rtf -o "$work/rtf/$name.rtf"
  timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$(mktemp -d -p "$work")" \
    "${sandbox[@]}" --dump-dom "file://$work/$name.html" >"$work/$name.dom" 2>"$work/$name.log"
  compare chromium dom "$work/$name.dom" "$work/$name.txt" "$archive"
done < <(find samples "$work/hostile" "$work/damaged" -name '*.dat' | sort)

# One LibreOffice run converts every document; a profile of its own keeps it from the user's.
timeout 600 soffice --headless --norestore "-env:UserInstallation=file://$work/lo-profile" \
  --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/lo" "$work"/rtf/*.rtf \
  >"$work/soffice.log" 2>&1 || { cat "$work/soffice.log"; exit 1; }
for rtf in "$work"/rtf/*.rtf; do
  name=$(basename "$rtf" .rtf)
  compare libreoffice text "$work/lo/$name.txt" "$work/$name.txt" "$name.rtf"
done
# Each client shows the title block of every document and the notes on the damage.
for name in $(cd "$work/rtf" && ls | sed 's/\.rtf$//'); do
  for shown in "$work/$name.dom" "$work/lo/$name.txt"; do
    grep -q 'SHA-256' "$shown" || { echo "$shown: no title block"; status=1; }
  done
  case $name in
    *-junk | *-cut | *-renamed)
      for shown in "$work/$name.dom" "$work/lo/$name.txt"; do
        grep -q '\[!\] ' "$shown" || { echo "$shown: no note on the damage"; status=1; }
      done ;;
  esac
done

# Spreadsheets: each workbook LibreOffice Calc opens, shown again as CSV, against the CSV.
build/tool/tools/make-samples/make-samples tools/tests/data/spreadsheet-profile.txt \
  "$work/sheets" >/dev/null
mkdir -p "$work/xlsx" "$work/calc"
# sheet NAME ARGUMENTS...: the same run as CSV and as a workbook, with the same exit status.
sheet() {
  local name=$1 code=0
  shift
  "$tool" "$@" --to csv -o "$work/xlsx/$name.csv" || code=$?
  "$tool" "$@" --to xlsx -o "$work/xlsx/$name.xlsx" || [ $? -eq "$code" ]
}
index=0
for profile in samples/alice "$work/sheets/alice"; do
  index=$((index + 1))
  "$tool" index "$profile" -o "$work/case-$index.sqlite" -q
  sheet "$index-timeline" timeline "$profile" --tz Europe/Berlin
  sheet "$index-search" search "$work/case-$index.sqlite" "the OR 007 OR 1" --tz Asia/Tokyo
done
timeout 600 soffice --headless --norestore "-env:UserInstallation=file://$work/lo-profile" \
  --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true,true,false,false,false' \
  --outdir "$work/calc" "$work"/xlsx/*.xlsx >"$work/soffice-calc.log" 2>&1 ||
  { cat "$work/soffice-calc.log"; exit 1; }
for sheet in "$work"/xlsx/*.xlsx; do
  name=$(basename "$sheet" .xlsx)
  if python3 scripts/compare-spreadsheet.py "$work/calc/$name.csv" "$work/xlsx/$name.csv"; then
    echo "libreoffice calc: $name.xlsx as expected"
  else
    echo "libreoffice calc: $name.xlsx differs"
    status=1
  fi
done
exit $status

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares what a spreadsheet program shows of an imarchive workbook (its CSV export) with the
CSV imarchive wrote of the same rows.

Every text must be shown exactly as written: a number-like, formula-like or date-like text
that the program had taken for a number, a formula or a date would be shown otherwise
(+4915112345678 as 4915112345678, 007 as 7, =SUM(...) as its result). The time columns
(datetime, local_datetime) must be shown as the dates they are, in the cells' own format
"YYYY-MM-DD HH:MM:SS", with the time of day the CSV writes. Prints each difference and exits
1, or exits 0.

usage: compare-spreadsheet.py SHOWN.csv WRITTEN.csv
"""
import csv
import sys

TIME_COLUMNS = {"datetime", "local_datetime"}


def read(path):
    with open(path, encoding="utf-8", newline="") as source:
        return list(csv.reader(source))


def main():
    shown, written = read(sys.argv[1]), read(sys.argv[2])
    faults = []
    if len(shown) != len(written):
        faults.append(f"{len(shown)} rows shown, {len(written)} written")
    header = written[0] if written else []
    for number, (seen, row) in enumerate(zip(shown, written)):
        for column, text in enumerate(row):
            expected = text
            if number > 0 and header[column] in TIME_COLUMNS and text:
                expected = text[:10] + " " + text[11:19]
            got = seen[column] if column < len(seen) else ""
            if got != expected:
                faults.append(f"row {number + 1}, {header[column]}: shown {got!r}, not {expected!r}")
    for fault in faults[:40]:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

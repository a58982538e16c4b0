#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Reads a spreadsheet imarchive wrote back, with nothing but the standard library (an .xlsx
is a ZIP of XML), and checks it cell by cell against the CSV of the same rows.

TYPES gives each column's expected type, one letter a column: s (a string), d (a date and
time, a number with a date format, whose value must be the CSV's ISO 8601 time as written) or
n (a number equal to the CSV's). Every cell of the CSV must be there with that type and the
same value; an empty CSV cell must be an empty (absent) cell; the first row must be the CSV's
header, as strings. Prints each fault and exits 1, or exits 0.

usage: check_xlsx.py XLSX CSV TYPES
"""
import csv
import datetime
import io
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
# The built-in number formats that are dates, and the codes of custom ones.
BUILT_IN_DATES = set(range(14, 23)) | set(range(45, 48))
DATE_CODE = re.compile(r"[ymdhs]", re.I)
EPOCH = datetime.datetime(1899, 12, 30)


def column_index(reference):
    letters = re.match(r"[A-Z]+", reference).group(0)
    index = 0
    for letter in letters:
        index = index * 26 + ord(letter) - ord("A") + 1
    return index - 1


def date_styles(archive):
    styles = ElementTree.fromstring(archive.read("xl/styles.xml"))
    custom = {int(f.get("numFmtId")): f.get("formatCode")
              for f in styles.iter(MAIN + "numFmt")}
    dates = set()
    cell_formats = styles.find(MAIN + "cellXfs")
    for index, xf in enumerate(cell_formats.findall(MAIN + "xf")):
        number_format = int(xf.get("numFmtId", "0"))
        if number_format in BUILT_IN_DATES or (
                number_format in custom and DATE_CODE.search(custom[number_format])):
            dates.add(index)
    return dates


def shared_strings(archive):
    if "xl/sharedStrings.xml" not in archive.namelist():
        return []
    root = ElementTree.fromstring(archive.read("xl/sharedStrings.xml"))
    return ["".join(t.text or "" for t in item.iter(MAIN + "t")) for item in root.findall(MAIN + "si")]


def cells(path):
    """Each row's cells as {column: (type, value)}: s with its text, d with a datetime, n."""
    archive = zipfile.ZipFile(path)
    dates = date_styles(archive)
    strings = shared_strings(archive)
    sheet = ElementTree.fromstring(archive.read("xl/worksheets/sheet1.xml"))
    rows = {}
    for row in sheet.iter(MAIN + "row"):
        found = {}
        for cell in row.findall(MAIN + "c"):
            kind = cell.get("t", "n")
            value = cell.find(MAIN + "v")
            if kind == "inlineStr":
                found[column_index(cell.get("r"))] = (
                    "s", "".join(t.text or "" for t in cell.iter(MAIN + "t")))
            elif kind == "s":
                found[column_index(cell.get("r"))] = ("s", strings[int(value.text)])
            elif kind == "n" and value is not None:
                number = float(value.text)
                if int(cell.get("s", "0")) in dates:
                    moment = EPOCH + datetime.timedelta(days=number)
                    found[column_index(cell.get("r"))] = ("d", moment)
                else:
                    found[column_index(cell.get("r"))] = ("n", number)
            else:
                found[column_index(cell.get("r"))] = (kind, value.text if value is not None else None)
        rows[int(row.get("r")) - 1] = found
    return rows


def unescape(text):
    # The XML of a sheet writes a control character as _xHHHH_.
    return re.sub(r"_x([0-9A-F]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def main():
    sheet_path, csv_path, types = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(csv_path, encoding="utf-8", newline="") as source:
        table = list(csv.reader(source))
    sheet = cells(sheet_path)
    faults = []
    if len(sheet) != len(table):
        faults.append(f"{len(sheet)} rows in the sheet, {len(table)} in the CSV")
    for number, row in enumerate(table):
        found = sheet.get(number, {})
        for column, text in enumerate(row):
            where = f"row {number + 1}, column {column + 1}"
            expected = "s" if number == 0 else types[column]
            if text == "":
                if column in found:
                    faults.append(f"{where}: {found[column]} where the CSV has nothing")
                continue
            if column not in found:
                faults.append(f"{where}: no cell for {text!r}")
                continue
            kind, value = found[column]
            if kind != expected:
                faults.append(f"{where}: a cell of type {kind} ({value!r}), not {expected}, for {text!r}")
            elif kind == "s" and unescape(value) != text:
                faults.append(f"{where}: {value!r} is not {text!r}")
            elif kind == "n" and value != float(text):
                faults.append(f"{where}: {value!r} is not {text!r}")
            elif kind == "d":
                written = datetime.datetime.strptime(text[:19], "%Y-%m-%dT%H:%M:%S")
                if abs((value - written).total_seconds()) > 0.001:
                    faults.append(f"{where}: {value.isoformat()} is not the time of {text!r}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

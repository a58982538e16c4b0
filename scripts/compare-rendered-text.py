#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compares what a real client shows of a converted archive with imarchive's own text
conversion of it, line by line, any run of white space counting as one blank. The rules of
'=' around the text's title block are the text's own frame, drawn by the other formats as a
border: they are left out.

usage: compare-rendered-text.py dom RENDERED.html EXPECTED.txt
       compare-rendered-text.py text RENDERED.txt EXPECTED.txt

dom:  RENDERED is the document as headless Chromium dumps it after loading the page; each
      <p> is a line (a <br> in it starts another), and the page must hold nothing but the
      elements and attributes the HTML renderer writes (no script, no handler, nothing that
      loads).
text: RENDERED is the plain text a word processor saved of the RTF document.
"""
import difflib
import html.parser
import sys

ALLOWED_ELEMENTS = {"html", "head", "meta", "title", "style", "body", "main", "header", "p",
                    "span", "b", "i", "u", "br"}
LINE_BREAK = "\n"
ALLOWED_ATTRIBUTES = {"lang", "charset", "name", "content", "class", "style",
                      "id"}  # an anomaly's line in the title block, the index links to it


class PageLines(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.lines = []
        self.current = None
        self.spans = []  # for each open <span>: whether it is a cell of a column line
        self.problems = []

    def handle_starttag(self, tag, attrs):
        if tag not in ALLOWED_ELEMENTS:
            self.problems.append(f"unexpected element <{tag}>")
        for name, _ in attrs:
            if name not in ALLOWED_ATTRIBUTES:
                self.problems.append(f"unexpected attribute {name} on <{tag}>")
        if tag == "p":
            self.current = []
        elif tag == "br" and self.current is not None:
            self.current.append(LINE_BREAK)
        elif tag == "span":
            self.spans.append("cell" in (dict(attrs).get("class") or "").split())

    def handle_endtag(self, tag):
        if tag == "p" and self.current is not None:
            self.lines.extend("".join(self.current).split(LINE_BREAK))
            self.current = None
        elif tag == "span" and self.spans:
            if self.spans.pop() and self.current is not None:
                self.current.append(" ")  # cells of a column line stand apart

    def handle_data(self, data):
        if self.current is not None:
            self.current.append(data.replace(LINE_BREAK, " "))


def is_rule(line):
    return len(line) > 1 and set(line) == {"="}


def normalised(lines):
    result = [" ".join(line.split()) for line in lines]
    while result and not result[-1]:
        result.pop()
    return result


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("dom", "text"):
        sys.exit(__doc__)
    mode, rendered_path, expected_path = sys.argv[1:]
    with open(expected_path, encoding="utf-8") as f:
        expected = normalised(line for line in f.read().splitlines() if not is_rule(line))
    with open(rendered_path, encoding="utf-8-sig") as f:
        rendered = f.read()
    problems = []
    if mode == "dom":
        page = PageLines()
        page.feed(rendered)
        page.close()
        problems = page.problems
        shown = normalised(page.lines)
    else:
        shown = normalised(rendered.splitlines())
    if shown != expected:
        problems.extend(difflib.unified_diff(expected, shown, "imarchive text", rendered_path,
                                             lineterm=""))
    if not shown:
        problems.append("nothing shown")
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


main()

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks the includes of imarchive's folders against the layers they form.

Each folder of tools/imarchive is one library, and may include the headers of the folders
listed for it below, of the filter and host (`imfilter/...`), and of the third-party libraries
it is given. Everything outside tools/imarchive (tests, fuzzers, benchmarks) may include any
folder but cli/. Every include of one of the tool's headers names its folder
("evidence/archive_check.h"). Prints each include that breaks a rule and exits 1 if there is
one.
"""
import pathlib
import re
import sys

# folder: the folders it may include, bottom up.
LAYERS = {
    "platform": [],
    "base": ["platform"],
    "evidence": ["base", "platform"],
    "outputs": ["evidence", "base", "platform"],
    "reading": ["evidence", "base", "platform"],
    "image": ["outputs", "evidence", "base", "platform"],
    "documents": ["outputs", "reading", "image", "evidence", "base", "platform"],
    "timeline": ["outputs", "reading", "image", "evidence", "base", "platform"],
    "case": ["outputs", "reading", "image", "evidence", "base", "platform"],
    "carve": ["outputs", "reading", "image", "evidence", "base", "platform"],
    "export": ["case", "outputs", "reading", "image", "evidence", "base", "platform"],
    "cli": ["documents", "timeline", "case", "carve", "export", "outputs", "reading", "image",
            "evidence", "base",
            "platform"],
}
# A third-party header (by the start of its include path) and the only places that include it.
CONFINED = {
    "CLI/": ["tools/imarchive/cli/"],
    "sqlite3.h": ["tools/imarchive/case/", "tests/", "tools/tests/"],
    "tsk/": ["tools/imarchive/image/"],
    "libewf": ["tools/imarchive/image/ewf_verification.cpp"],
    "gcrypt.h": ["tools/imarchive/evidence/sha256.cpp"],
    "xlsxwriter": ["tools/imarchive/outputs/xlsx_workbook.cpp", "tests/", "tools/tests/"],
    "gmime/": ["tools/imarchive/export/rsmf_message.cpp"],
    "zip.h": ["tools/imarchive/export/rsmf_zip.cpp", "tests/", "tools/tests/"],
    "nlohmann/": ["tools/imarchive/outputs/json_writer.cpp", "tools/imarchive/outputs/json_reader.cpp",
                  "tools/tests/", "fuzz/"],
}
SOURCES = ("*.h", "*.hpp", "*.cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def includes(path):
    for match in INCLUDE.finditer(path.read_text(encoding="utf-8", errors="replace")):
        yield match.group(1), match.group(2)


def main():
    top = pathlib.Path(__file__).resolve().parent.parent
    tool = top / "tools" / "imarchive"
    headers = {p.relative_to(tool).as_posix() for pattern in ("*.h", "*.hpp")
               for p in tool.rglob(pattern)}
    bare = {name.rsplit("/", 1)[-1]: name for name in headers}
    faults = []
    for folder in sorted(p.name for p in tool.iterdir() if p.is_dir()):
        if folder not in LAYERS:
            faults.append(f"tools/imarchive/{folder}: a folder with no layer in scripts/check-layers.py")
    checked = [p for pattern in SOURCES for p in top.rglob(pattern)
               if not any(part.startswith("build") or part.startswith(".")
                          for part in p.relative_to(top).parts)]
    for path in sorted(checked):
        where = path.relative_to(top).as_posix()
        parts = path.relative_to(top).parts
        folder = parts[2] if where.startswith("tools/imarchive/") and len(parts) > 3 else None
        for kind, name in includes(path):
            for prefix, allowed in CONFINED.items():
                if name.startswith(prefix) and not any(where.startswith(a) for a in allowed):
                    faults.append(f"{where}: includes <{name}>, kept to {', '.join(allowed)}")
            if kind != '"':
                continue
            if name in bare and name not in headers and (folder or where.startswith(("tools/", "fuzz/", "bench/", "tests/windows/"))):
                faults.append(f'{where}: includes "{name}" without its folder ("{bare[name]}")')
                continue
            if name not in headers:
                continue
            target = name.split("/", 1)[0]
            if folder is None:
                if target == "cli":
                    faults.append(f'{where}: includes "{name}"; nothing outside cli/ includes it')
            elif target != folder and target not in LAYERS[folder]:
                faults.append(f'{where}: {folder}/ includes "{name}"; {folder}/ may include '
                              f'{", ".join(LAYERS[folder]) or "nothing of the tool"}')
    for fault in faults:
        print(fault)
    print(f"{len(checked)} sources checked against the layers of tools/imarchive: "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the table of Windows time-zone names and the IANA zone each stands for.

Reads CLDR's windowsZones.xml (Debian's unicode-cldr-core) and writes, for each Windows name,
the zone CLDR gives for the world as a whole (territory 001), as lines of a C++ initializer
sorted by the Windows name: {"W. Europe Standard Time", "Europe/Berlin"},

Usage: generate-windows-zones.py WINDOWSZONES_XML OUTPUT
"""
import sys
import xml.etree.ElementTree as ElementTree


def main():
    source, output = sys.argv[1], sys.argv[2]
    zones = {}
    for mapping in ElementTree.parse(source).getroot().iter("mapZone"):
        if mapping.get("territory") == "001":
            zones[mapping.get("other")] = mapping.get("type").split()[0]
    if not zones:
        sys.exit(f"{source}: no zone for territory 001")
    for name, zone in zones.items():
        if not (name + zone).isascii() or '"' in name + zone or "\\" in name + zone:
            sys.exit(f"{source}: a name the table cannot hold: {name!r} {zone!r}")
    lines = [f'{{"{name}", "{zones[name]}"}},' for name in sorted(zones)]
    with open(output, "w", encoding="ascii") as out:
        out.write("// Generated from CLDR's windowsZones.xml by scripts/generate-windows-zones.py.\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
